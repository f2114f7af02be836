// 20,000 stored records with broken ones among them: the page shows the good
// ones, pages through them, and the next write keeps the newest 500. Then
// 100,000 records in memory, more than storage could hold, still work.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  check($('pageInfo').textContent === '第 1 / 4000 页 · 共 20000 条', $('pageInfo').textContent);
  const names = [...$('rows').rows].map((tr) => tr.cells[0].textContent).join();
  check(names === 'g20000.webp,g19999.webp,g19998.webp,g19997.webp,g19996.webp', names);
  await click('#next');
  check($('pageInfo').textContent === '第 2 / 4000 页 · 共 20000 条', 'paging works');
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });
  await host.chooseFiles([files + '/photo.png']);
  await click('#drop label');
  await host.waitFor(() => renders > 0 && lists.size === 0, 60000);
  check($('pageInfo').textContent === '第 1 / 4001 页 · 共 20001 条', $('pageInfo').textContent);
  const stored = JSON.parse(localStorage.getItem('ox_history_v1'));
  check(stored.length === 500 && stored[0].name === 'photo.webp' && stored[1].id === 'g20000', 'newest 500 stored');

  for (let i = 0; i < 80000; i++) history.push({ id: 'm' + i, name: 'photo-' + (i + 1) + '.webp', orig: 1, opt: 1, ratio: 0, w: 1, h: 1, ts: 0 });
  render();
  check($('pageInfo').textContent === '第 1 / 20001 页 · 共 100001 条', $('pageInfo').textContent);
  await click('#next');
  check($('pageInfo').textContent === '第 2 / 20001 页 · 共 100001 条', 'paging 100,001 records');
  const started = performance.now();
  await host.chooseFiles([files + '/photo.png']);
  await click('#drop label');
  await host.waitFor(() => history.length === 100002 && lists.size === 0, 60000);
  const took = Math.round(performance.now() - started);
  check($('pageInfo').textContent === '第 1 / 20001 页 · 共 100002 条', $('pageInfo').textContent);
  check(history[0].name === 'photo-80001.webp', 'a free name among 100,001: ' + history[0].name);
  check(JSON.parse(localStorage.getItem('ox_history_v1')).length === 500, 'still 500 stored');
  return { stored: stored.length, compressWith100k: took };
}
