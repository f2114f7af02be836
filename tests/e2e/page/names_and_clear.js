// Output names stay unique (the same file picked twice in a row is processed
// twice), clearing asks first, a declined confirmation keeps everything, and
// names start over after clearing.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });
  const pick = async (paths) => {
    const before = renders;
    await host.chooseFiles(paths.map((p) => files + '/' + p));
    await click('#drop label');
    await host.waitFor(() => renders > before && lists.size === 0, 60000);
  };
  const names = () => [...$('rows').rows].map((tr) => tr.cells[0].textContent).join();
  const asked = [];
  const realConfirm = window.confirm;
  window.confirm = (m) => { asked.push(m); return realConfirm.call(window, m); };

  // Nothing to clear: no question is asked.
  await click('#clear');
  check(asked.length === 0, 'no confirmation for an empty history');

  await pick(['photo.jpg']);
  await pick(['photo.jpg']);
  check(names() === 'photo-1.webp,photo.webp', 'same file twice: ' + names());
  await pick(['photo.png']);
  check(names() === 'photo-2.webp,photo-1.webp,photo.webp', 'then photo.png: ' + names());

  const stored = localStorage.getItem('ox_history_v1');
  await host.answerConfirm(false);
  await click('#clear');
  check(asked.length === 1 && asked[0] === '清空所有压缩记录？', 'question: ' + asked);
  check(names() === 'photo-2.webp,photo-1.webp,photo.webp', 'declined: rows kept');
  check(localStorage.getItem('ox_history_v1') === stored, 'declined: store kept');
  check([...$('rows').rows].every((tr) => tr.cells[6].textContent === '下载'), 'declined: downloads kept');

  await host.answerConfirm(true);
  const before = renders;
  await click('#clear');
  await host.waitFor(() => renders > before, 5000);
  check(asked.length === 2, 'asked again');
  check($('rows').rows.length === 0 && !$('emptyHint').hidden && $('pager').hidden, 'cleared table');
  check(localStorage.getItem('ox_history_v1') === '[]', 'cleared store');

  await pick(['photo.jpg']);
  check(names() === 'photo.webp', 'names start over: ' + names());
  return asked;
}
