// Clearing while the third page is shown leaves the first page, empty, with
// the empty hint and no pager.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const info = () => $('pageInfo').textContent;
  check(info() === '第 1 / 3 页 · 共 12 条', info());
  await click('#next');
  await click('#next');
  check(info() === '第 3 / 3 页 · 共 12 条' && $('rows').rows.length === 2, 'third page: ' + info());
  await host.answerConfirm(true);
  await click('#clear');
  await host.waitFor(() => $('rows').rows.length === 0, 5000);
  check(!$('emptyHint').hidden && $('pager').hidden, 'empty hint, no pager');
  check(page === 0 && history.length === 0, 'first page of an empty history');
  check(localStorage.getItem('ox_history_v1') === '[]', 'store emptied');
  return info();
}
