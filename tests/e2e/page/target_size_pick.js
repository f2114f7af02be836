// The size target: picked with the keyboard and kept in web storage, the
// lossless switch unavailable meanwhile, a list under the target, and older
// records (seeded without a quality) shown as before.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const sizeCells = () => [...$('rows').rows].map((tr) => tr.cells[2]);
  check($('rows').rows.length === 5 && sizeCells().every((td) => td.textContent === '1.0 KB' && !td.title),
    'the older records render as before: ' + sizeCells().map((td) => td.textContent));

  check($('targetSize').value === '0' && $('targetSize').selectedOptions[0].textContent === '不限', 'no target at start');
  check(Array.from($('targetSize').options).map((o) => o.textContent).join(',') === '不限,100 KB,200 KB,500 KB,1 MB,2 MB',
    'the choices');
  check($('targetSize').closest('label').textContent.trim().startsWith('目标大小'), 'labelled');
  check($('lossless').getAttribute('aria-disabled') !== 'true' && !$('lossless').closest('label').title, 'lossless available');

  $('targetSize').focus();
  for (let i = 0; i < 3; i++) await host.key('Down');
  await host.waitFor(() => $('targetSize').value === '512000', 3000);
  check(localStorage.getItem('ox_target_size') === '512000', 'kept in web storage');
  check(!$('lossless').checked && $('lossless').getAttribute('aria-disabled') === 'true', 'lossless off and unavailable');
  check($('lossless').closest('label').title.includes('有损'), 'the switch says why: ' + $('lossless').closest('label').title);
  check(!$('q').disabled && $('q').getAttribute('aria-description').includes('最高质量') && !$('qCap').hidden,
    'the slider is the ceiling');

  // noise.png needs well below quality 82 to fit 500 KB; the other two fit at 82.
  await host.click('header h1');
  await host.chooseFiles(['noise.png', 'large.jpg', 'screenshot4k.png'].map((n) => files + '/' + n));
  await host.click('#drop label');
  await host.waitFor(() => history.length === 8 && lists.size === 0, 120000);
  const made = history.slice(0, 3);
  check(made.every((r) => r.opt <= 512000 && r.target === 512000), 'every file under the target: ' + made.map((r) => r.opt));
  const noise = made.find((r) => r.name === 'noise.webp');
  check(noise.quality >= 1 && noise.quality < 82, 'noise got a lower quality: ' + noise.quality);
  check(made.filter((r) => r !== noise).every((r) => r.quality === 82), 'the others kept the slider: ' + made.map((r) => r.quality));
  const stored = JSON.parse(localStorage.getItem('ox_history_v1'));
  check(stored.find((r) => r.name === 'noise.webp').quality === noise.quality, 'quality stored');
  const noiseCell = [...$('rows').rows].find((tr) => tr.cells[0].textContent === 'noise.webp').cells[2];
  check(noiseCell.querySelector('.sub').textContent === '质量 ' + noise.quality, 'shown under the size: ' + noiseCell.textContent);
  check(noiseCell.title === '目标大小 500 KB · 质量 ' + noise.quality, 'tooltip: ' + noiseCell.title);
  return { noise: [noise.opt, noise.quality] };
}
