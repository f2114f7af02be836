// Cancelling a running list: the files not yet started are dropped (one toast
// says how many), the files in work finish and enter the history in the
// list's order, and the strip goes. Larger files are issued first: in a list
// that alternates a small and a large file, the large ones go out before any
// small one.
async (host) => {
  const { check, $ } = host;
  const click = host.parkedClick;
  const files = await host.env('ORLINEX_TEST_FILES');
  const toasts = host.watchToasts();
  // Compression calls the page has issued, counted where they leave it.
  let issued = 0;
  const realFetch = window.fetch;
  window.fetch = function (url, init) {
    if (String(url).endsWith('/.invoke')) issued++;
    return realFetch.call(this, url, init);
  };
  try {
    const list = [];
    const base = (i) => (i % 2 === 0 ? 'photo' : 'large');
    for (let i = 0; i < 12; i++) list.push(files + '/' + base(i) + '.jpg');
    await host.chooseFiles(list);
    await click('#drop label');
    await host.waitFor(() => !$('progress').hidden && !$('cancelList').hidden, 10000);
    await host.click('#cancelList');
    await host.waitFor(() => toasts.some((t) => t.startsWith('已取消 ')), 10000);
    const cancelled = Number(/^已取消 (\d+) 个文件$/.exec(toasts.find((t) => t.startsWith('已取消 ')))[1]);
    check(cancelled > 0 && cancelled < 12, 'some files cancelled: ' + cancelled);
    await host.waitFor(() => $('progress').hidden, 60000);
    check(issued === 12 - cancelled, 'cancelled files were never sent: ' + issued + ' sent, ' + cancelled + ' cancelled');
    check(history.length === 12 - cancelled, 'the files in work entered: ' + history.length);
    // The files sent were the first of the issue order (the large ones, odd
    // places, then the small ones); their records are in the list's order,
    // each name made unique as it entered.
    const issueOrder = [1, 3, 5, 7, 9, 11, 0, 2, 4, 6, 8, 10];
    const sent = issueOrder.slice(0, issued).sort((a, b) => a - b);
    const counts = {};
    const expected = sent.map((i) => {
      const n = counts[base(i)] = (counts[base(i)] ?? -1) + 1;
      return base(i) + (n === 0 ? '' : '-' + n) + '.webp';
    });
    const names = history.map((r) => r.name).reverse();
    check(names.join() === expected.join(), 'the files sent, in list order: ' + names + ' expected ' + expected);
    await new Promise((r) => setTimeout(r, 1500));
    check(history.length === 12 - cancelled, 'nothing entered after the list ended');
    return { cancelled, entered: history.length };
  } finally {
    window.fetch = realFetch;
  }
}
