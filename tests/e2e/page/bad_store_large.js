// 20,000 stored records with broken ones among them: the page shows the good
// ones, pages through them, and the next write keeps the newest 500.
async (host) => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const $ = (id) => document.getElementById(id);
  const files = await host.env('ORLINEX_TEST_FILES');
  check($('pageInfo').textContent === '第 1 / 4000 页 · 共 20000 条', $('pageInfo').textContent);
  const names = [...$('rows').rows].map((tr) => tr.cells[0].textContent).join();
  check(names === 'g20000.webp,g19999.webp,g19998.webp,g19997.webp,g19996.webp', names);
  await host.click('#next');
  check($('pageInfo').textContent === '第 2 / 4000 页 · 共 20000 条', 'paging works');
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });
  await host.chooseFiles([files + '/photo.png']);
  await host.click('#drop label');
  await host.waitFor(() => renders > 0, 60000);
  check($('pageInfo').textContent === '第 1 / 4001 页 · 共 20001 条', $('pageInfo').textContent);
  const stored = JSON.parse(localStorage.getItem('ox_history_v1'));
  check(stored.length === 500 && stored[0].name === 'photo.webp' && stored[1].id === 'g20000', 'newest 500 stored');
  return stored.length;
}
