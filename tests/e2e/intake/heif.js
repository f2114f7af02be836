// Phone photos: a HEIC opened with the application, an AVIF turned by its
// container picked, the HEIC dropped; each compresses upright, and the
// compare view shows its source (which the web view cannot decode itself)
// upright and in place.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const records = () => JSON.parse(localStorage.getItem('ox_history_v1') || '[]');
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };

  await host.waitFor(() => records().length === 1, 30000);
  check(records()[0].name === 'phone.webp', 'opened: ' + records()[0].name);
  check(history[0].w === 640 && history[0].h === 480, 'opened HEIC at 640x480: ' + history[0].w + 'x' + history[0].h);

  await host.chooseFiles([files + '/turned.avif']);
  await click('#drop label');
  await host.waitFor(() => records().length === 2, 30000);
  check(records()[0].name === 'turned.webp', 'picked: ' + records()[0].name);
  check(history[0].w === 480 && history[0].h === 640, 'turned by its irot box: ' + history[0].w + 'x' + history[0].h);

  await host.dropFiles('#drop', [files + '/phone.heic']);
  await host.waitFor(() => records().length === 3, 30000);
  check(records()[0].name === 'phone-1.webp', 'dropped: ' + records()[0].name);
  check(history[0].w === 640 && history[0].h === 480, 'dropped HEIC at 640x480');

  const loaded = () => $('cmpBefore').complete && $('cmpAfter').complete && $('cmpBefore').naturalWidth > 0 &&
    $('cmpAfter').naturalWidth > 0;
  const colourAt = (img, fx, fy) => {
    const c = document.createElement('canvas');
    c.width = 64; c.height = 64;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0, 64, 64);
    return Array.from(g.getImageData(Math.floor(fx * 64), Math.floor(fy * 64), 1, 1).data.slice(0, 3));
  };
  const red = ([r, , b]) => r > 180 && b < 80;
  const blue = ([r, , b]) => r < 80 && b > 150;
  for (const [row, w, h, redAt, blueAt] of [
    [1, 640, 480, [0.9, 0.1], [0.1, 0.9]],  // the dropped HEIC
    [2, 480, 640, [0.9, 0.9], [0.1, 0.1]],  // the picked AVIF, upright
  ]) {
    await click('#rows tr:nth-child(' + row + ') td.name button');
    await host.waitFor(() => !$('compare').hidden && loaded(), 20000);
    const before = $('cmpBefore');
    await before.decode();
    await $('cmpAfter').decode();
    check(before.naturalWidth === w && before.naturalHeight === h,
      'row ' + row + ' source shown at ' + before.naturalWidth + 'x' + before.naturalHeight);
    check(red(colourAt(before, ...redAt)) && blue(colourAt(before, ...blueAt)),
      'row ' + row + ' source upright: ' + colourAt(before, ...redAt) + ' / ' + colourAt(before, ...blueAt));
    check(red(colourAt($('cmpAfter'), ...redAt)), 'row ' + row + ' result upright');
    await host.key('Escape');
    await host.waitFor(() => $('compare').hidden, 3000);
  }
  return records().map((r) => r.name);
}
