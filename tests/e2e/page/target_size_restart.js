// After a restart the target is back and reaches the call; a target not even
// the lowest quality meets fails with its own text and makes no record; and
// lossless chosen again, by the keyboard, drops the target.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  check($('targetSize').value === '512000', 'the choice survived the restart');
  check(!$('lossless').checked && $('lossless').getAttribute('aria-disabled') === 'true', 'lossless still unavailable');
  const pick = async (names) => {
    await host.click('header h1');
    await host.chooseFiles(names.map((n) => files + '/' + n));
    await host.click('#drop label');
  };

  // The slider caps the quality a target may choose.
  $('q').value = '60';
  $('q').dispatchEvent(new Event('input'));
  await pick(['photo.png']);
  await host.waitFor(() => history.length === 9 && lists.size === 0, 60000);
  check(history[0].target === 512000 && history[0].quality === 60, 'the call had the target: ' + JSON.stringify(history[0]));

  // noise.png is larger than 200 KB even at quality 1.
  $('targetSize').value = '204800';
  $('targetSize').dispatchEvent(new Event('change'));
  await pick(['noise.png']);
  await host.waitFor(() => !$('failures').hidden, 60000);
  const line = $('failures').textContent;
  check(/^noise\.png：无法压缩到 200 KB 以内（最低质量也有 \d+\.\d KB），可以试试限制最长边$/.test(line), 'failure text: ' + line);
  check(history.length === 9, 'no record for it');
  await host.click('#dismissSummary');

  // Space on the unavailable switch: lossless on, no target any more.
  $('lossless').focus();
  await host.key('space');
  await host.waitFor(() => $('lossless').checked, 3000);
  check($('targetSize').value === '0' && localStorage.getItem('ox_target_size') === '0', 'the target is dropped');
  check($('lossless').getAttribute('aria-disabled') === 'false' && !$('lossless').closest('label').title && $('qCap').hidden,
    'lossless available again');
  await pick(['photo.jpg']);
  await host.waitFor(() => history.length === 10 && lists.size === 0, 60000);
  check(history[0].quality === undefined && history[0].target === undefined, 'a lossless record has no quality');
  return line;
}
