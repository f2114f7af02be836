// Restored records never offer a download or an upload, even signed in; an
// uploaded one keeps its link, opening outside the page. One more compression
// makes 501 in memory while the store keeps the newest 500.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });
  const cells = () => [...$('rows').rows].map((tr) => [...tr.cells].map((td) => td.textContent));

  check($('acct').textContent === '账户 · user@example.com', 'a 16-character address shows whole: ' + $('acct').textContent);
  check($('pageInfo').textContent === '第 1 / 100 页 · 共 500 条', $('pageInfo').textContent);
  const rows = cells();
  check(rows.every((r) => r[6] === '—'), 'no download for restored records');
  check(rows[0][7] === '已上传↗复制▾', 'uploaded record shows its link');
  const link = $('rows').rows[0].cells[7].querySelector('a');
  check(link.href === 'https://cdn.example.com/i/old-499.png' && link.target === '_blank' && link.rel === 'noopener noreferrer', 'link opens outside');
  check($('rows').rows[1].cells[7].querySelector('a, button') === null && rows[1][7] === 'javascript:alert(1)', 'a javascript: link is text only');
  check(rows.slice(2).every((r) => r[7] === '—'), 'no upload for restored records, signed in');

  await host.chooseFiles([files + '/photo.jpg']);
  await click('#drop label');
  await host.waitFor(() => renders > 0 && lists.size === 0, 60000);
  check($('pageInfo').textContent === '第 1 / 101 页 · 共 501 条', $('pageInfo').textContent);
  const fresh = cells()[0];
  check(fresh[0] === 'photo.webp' && fresh[6] === '下载' && fresh[7] === '上传', 'this run\'s record: ' + fresh);
  const stored = JSON.parse(localStorage.getItem('ox_history_v1'));
  check(stored.length === 500 && stored[0].name === 'photo.webp' && stored[499].id === 'old-1', 'store keeps the newest 500');
  check(stored[1].url === 'https://cdn.example.com/i/old-499.png', 'links kept in the store');
  return $('pageInfo').textContent;
}
