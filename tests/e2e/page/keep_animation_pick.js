// "保留动画": off at start, an animated GIF then gives a still tagged as one;
// switched on with the keyboard it is kept in web storage and the GIF gives
// an animated WebP with its frame count, which the compare view plays.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const box = $('keepAnimation');
  check(box.type === 'checkbox' && !box.checked && box.closest('label').textContent.trim() === '保留动画', 'off at start');
  check(box.closest('label').previousElementSibling.contains($('lossless')), 'right after the lossless switch');
  const pick = async (names, count) => {
    await host.click('header h1');
    await host.chooseFiles(names.map((n) => files + '/' + n));
    await host.click('#drop label');
    await host.waitFor(() => history.length === count && lists.size === 0, 60000);
  };
  const tagOf = (i) => $('rows').rows[i].cells[2].querySelector('.tag');

  await pick(['anim.gif'], 1);
  check(history[0].animated_source === true && history[0].frames === 1, 'a still of an animation: ' + JSON.stringify(history[0]));
  check(tagOf(0).textContent === '动图 · 仅第一帧' && tagOf(0).title === '勾选“保留动画”可保留整段动画', 'the still is tagged');

  box.focus();
  await host.key('space');
  await host.waitFor(() => box.checked, 3000);
  check(localStorage.getItem('ox_keep_animation') === '1', 'kept in web storage');
  await pick(['anim.gif'], 2);
  check(history[0].animated_source === true && history[0].frames === 2, 'animated: ' + JSON.stringify(history[0]));
  check(tagOf(0).textContent === '动图 · 2 帧' && !tagOf(0).title, 'frame count tag: ' + tagOf(0).textContent);

  // The compare view shows the pictures themselves, so both sides play: the
  // GIF on the left, the animated WebP (an ANIM chunk) on the right.
  await host.click('#rows tr:nth-child(1) .cmpopen');
  await host.waitFor(() => !$('compare').hidden, 5000);
  const bytes = async (url) => new Uint8Array(await (await fetch(url)).arrayBuffer());
  const text = (b, from, to) => String.fromCharCode(...b.slice(from, to));
  const before = await bytes($('cmpBefore').src), after = await bytes($('cmpAfter').src);
  check(text(before, 0, 6) === 'GIF89a', 'the source is the GIF');
  check(text(after, 0, 4) === 'RIFF' && text(after, 8, 12) === 'WEBP' && text(after, 0, 64).includes('ANIM'), 'the result is animated');
  const shown = (id) => getComputedStyle($(id)).visibility === 'visible';
  check(shown('cmpBefore') && shown('cmpAfter') && !shown('cmpBeforeFit') && !shown('cmpAfterFit'), 'both pictures shown in fit mode');
  await host.key('Escape');
  await host.waitFor(() => $('compare').hidden, 3000);
  return history.map((r) => [r.frames, r.animated_source]);
}
