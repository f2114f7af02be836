// The compare view of a record made in this run: it opens from the file name,
// shows the source upright under the result at the same place and scale, the
// split follows a real drag and the arrow keys, 1:1 pans, fit comes back, and
// Escape or the close button leaves the page as it was.
async (host) => {
  const { check, $ } = host;
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  const nameButtons = () => document.querySelectorAll('#rows td.name button');

  // A portrait stored wide with orientation 6, limited to 1280, and a large
  // landscape at its own size.
  $('maxSide').value = '1280';
  await host.chooseFiles([files + '/portrait6.jpg']);
  await click('#drop label');
  await host.waitFor(() => history.length === 1, 60000);
  $('maxSide').value = '0';
  await host.chooseFiles([files + '/large.jpg']);
  await click('#drop label');
  await host.waitFor(() => history.length === 2 && nameButtons().length === 2, 60000);
  const [large, portrait] = history;
  check(portrait.w === 720 && portrait.h === 1280, 'portrait resized to 720x1280: ' + portrait.w + 'x' + portrait.h);
  check(large.w === 3000 && large.h === 2000, 'large kept its size');

  const rowsBefore = $('rows').innerHTML;
  const storedBefore = localStorage.getItem('ox_history_v1');
  const handle = $('cmpHandle');
  const stageRect = () => $('cmpStage').getBoundingClientRect();
  const loaded = () => $('cmpBefore').complete && $('cmpAfter').complete && $('cmpBefore').naturalWidth > 0 &&
    $('cmpAfter').naturalWidth > 0;

  // Portrait: the source shows upright (WebKit applies the EXIF orientation
  // to the picture) and lines up with the result.
  await click('#rows tr:nth-child(2) td.name button');
  await host.waitFor(() => !$('compare').hidden && loaded(), 20000);
  check($('cmpName').textContent === portrait.name, 'header names the output');
  check($('cmpInfo').textContent.includes('720×1280') && $('cmpInfo').textContent.includes('（原图 900×1600）'),
    'header dimensions: ' + $('cmpInfo').textContent);
  check($('cmpBefore').naturalWidth === 900 && $('cmpBefore').naturalHeight === 1600, 'source upright');
  const colourAt = (img, fx, fy) => {
    const c = document.createElement('canvas');
    c.width = 72; c.height = 128;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0, 72, 128);
    return Array.from(g.getImageData(Math.floor(fx * 72), Math.floor(fy * 128), 1, 1).data.slice(0, 3));
  };
  await host.waitFor(() => $('cmpBeforeFit').width > 0 && $('cmpAfterFit').width > 0, 10000);
  // The pictures, and the copies the fit mode shows.
  for (const img of [$('cmpBefore'), $('cmpAfter'), $('cmpBeforeFit'), $('cmpAfterFit')]) {
    const [r, , b] = colourAt(img, 0.9, 0.05);
    const [r2, , b2] = colourAt(img, 0.1, 0.05);
    check(r > 180 && b < 80 && r2 < 80 && b2 > 150, img.id + ': red block at the upright top-right');
  }
  check($('cmpBefore').style.transform === $('cmpAfter').style.transform, 'same place and scale');
  check(document.activeElement === handle && handle.getAttribute('aria-valuenow') === '50', 'handle focused at 50 %');
  await host.key('Escape');
  await host.waitFor(() => $('compare').hidden, 3000);
  check(!$('cmpBefore').getAttribute('src'), 'pictures released on close');

  // Large: drag the split with the real pointer, then the keys.
  await click('#rows tr:nth-child(1) td.name button');
  await host.waitFor(() => !$('compare').hidden && loaded(), 20000);
  check($('cmpFit').getAttribute('aria-pressed') === 'true', 'fit is the default');
  const r = stageRect();
  const hr = handle.getBoundingClientRect();
  const y = r.top + r.height / 2;
  const path = [];
  for (let i = 0; i <= 10; i++) path.push({ x: hr.left + hr.width / 2 - i * r.width * 0.025, y });
  await host.drag(path);
  await host.waitFor(() => Math.abs(Number(handle.getAttribute('aria-valuenow')) - 25) <= 1, 3000);
  const px = r.width * Number(handle.getAttribute('aria-valuenow')) / 100;
  check(Math.abs(handle.getBoundingClientRect().left + hr.width / 2 - (r.left + px)) <= r.width * 0.011,
    'handle follows the pointer');
  check($('cmpClip').style.transform.startsWith('translateX('), 'the result is cut at the split');
  handle.focus();
  const before = Number(handle.getAttribute('aria-valuenow'));
  await host.key('Right');
  await host.key('Right');
  await host.key('Left');
  await host.waitFor(() => Math.abs(Number(handle.getAttribute('aria-valuenow')) - (before + 5)) <= 1, 3000);

  // 1:1 shows the result's own pixels and pans with a drag of the picture.
  await click('#cmpActual');
  await host.waitFor(() => $('cmpActual').getAttribute('aria-pressed') === 'true', 3000);
  check($('cmpAfter').getBoundingClientRect().width === 3000, '1:1 is 100 %');
  check(getComputedStyle($('cmpAfter')).visibility === 'visible', '1:1 shows the pictures themselves');
  const split = handle.getAttribute('aria-valuenow');
  const left0 = $('cmpAfter').getBoundingClientRect().left;
  const top0 = $('cmpAfter').getBoundingClientRect().top;
  const from = { x: r.left + r.width * 0.8, y: r.top + r.height * 0.6 };
  const pan = [];
  for (let i = 0; i <= 8; i++) pan.push({ x: from.x - i * 20, y: from.y - i * 10 });
  await host.drag(pan);
  await host.waitFor(() => Math.abs($('cmpAfter').getBoundingClientRect().left - (left0 - 160)) <= 2, 3000);
  check(Math.abs($('cmpAfter').getBoundingClientRect().top - (top0 - 80)) <= 2, 'pans vertically too');
  check(handle.getAttribute('aria-valuenow') === split, 'panning leaves the split');
  check($('cmpBefore').getBoundingClientRect().left === $('cmpAfter').getBoundingClientRect().left,
    'source moves with the result');

  await click('#cmpFit');
  await host.waitFor(() => $('cmpFit').getAttribute('aria-pressed') === 'true', 3000);
  // Fit shows copies drawn at the displayed size, in the pictures' place.
  await host.waitFor(() => $('cmpAfterFit').width > 0 && $('cmpBeforeFit').width === $('cmpAfterFit').width, 10000);
  const fitted = $('cmpAfterFit').getBoundingClientRect();
  check(fitted.width <= r.width + 1 && fitted.height <= r.height + 1 && fitted.left >= r.left - 1, 'fit shows it whole');
  check(Math.abs(fitted.width / fitted.height - 1.5) < 0.01 && Math.abs($('cmpBeforeFit').getBoundingClientRect().left - fitted.left) < 1,
    'both copies in the same place, aspect kept');
  check(getComputedStyle($('cmpAfter')).visibility === 'hidden' && getComputedStyle($('cmpAfterFit')).visibility === 'visible',
    'fit shows the copies');

  await click('#compareClose');
  await host.waitFor(() => $('compare').hidden, 3000);
  check($('rows').innerHTML === rowsBefore && localStorage.getItem('ox_history_v1') === storedBefore,
    'nothing else in the page changed');
  check(document.activeElement === document.querySelector('#rows tr:nth-child(1) td.name button'),
    'focus back on the name');
  return { portrait: [portrait.w, portrait.h], split: Number(split) };
}
