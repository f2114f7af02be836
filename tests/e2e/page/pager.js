// Five records fit one page; the sixth brings the pager; prev and next move
// between pages and are disabled at the ends. Leaves twelve records stored.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });
  const names = () => [...$('rows').rows].map((tr) => tr.cells[0].textContent).join();
  const info = () => $('pageInfo').textContent;

  check(names() === 'seed-4.webp,seed-3.webp,seed-2.webp,seed-1.webp,seed-0.webp', 'restored: ' + names());
  check($('pager').hidden && getComputedStyle($('pager')).display === 'none' && $('emptyHint').hidden, 'five records: no pager');
  check([...$('rows').rows].every((tr) => tr.cells[6].textContent === '—' && tr.cells[7].textContent === '—'), 'restored rows: no download, no upload');
  check($('rows').rows[0].cells[3].textContent === '-50%' && $('rows').rows[0].cells[1].textContent === '2.0 KB', 'restored cells');

  await host.chooseFiles([files + '/photo.jpg']);
  await click('#drop label');
  await host.waitFor(() => renders > 0 && lists.size === 0, 60000);
  check(!$('pager').hidden && getComputedStyle($('pager')).display === 'flex', 'sixth record: pager shown');
  check(info() === '第 1 / 2 页 · 共 6 条', info());
  check($('prev').disabled && !$('next').disabled, 'first page buttons');
  check(names() === 'photo.webp,seed-4.webp,seed-3.webp,seed-2.webp,seed-1.webp', names());

  await click('#next');
  check(info() === '第 2 / 2 页 · 共 6 条' && names() === 'seed-0.webp', 'second page: ' + info() + ' ' + names());
  check(!$('prev').disabled && $('next').disabled, 'last page buttons');
  await click('#next');
  check(info() === '第 2 / 2 页 · 共 6 条', 'a disabled next does nothing');
  await click('#prev');
  check(info() === '第 1 / 2 页 · 共 6 条' && $('prev').disabled, 'back to the first page');

  // Twelve records for the next run: three pages.
  const records = [];
  for (let i = 11; i >= 0; i--) {
    records.push({ id: 'r' + i, name: 'r' + i + '.webp', orig: 4096, opt: 1024, ratio: 75, w: 3, h: 4, ts: Date.UTC(2026, 0, 2) + i * 60000 });
  }
  localStorage.setItem('ox_history_v1', JSON.stringify(records));
  return info();
}
