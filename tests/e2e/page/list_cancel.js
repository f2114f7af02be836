// Cancelling a running list: the files not yet started are dropped (one toast
// says how many), the files in work finish and enter the history in order,
// and the strip goes.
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
    for (let i = 0; i < 12; i++) list.push(files + (i % 2 === 0 ? '/large.jpg' : '/photo.jpg'));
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
    // The records are the head of the list, in its order.
    const names = history.map((r) => r.name).reverse();
    const expected = [];
    for (let i = 0; i < names.length; i++) {
      const base = i % 2 === 0 ? 'large' : 'photo';
      const n = Math.floor(i / 2);
      expected.push(base + (n === 0 ? '' : '-' + n) + '.webp');
    }
    check(names.join() === expected.join(), 'in list order: ' + names);
    await new Promise((r) => setTimeout(r, 1500));
    check(history.length === 12 - cancelled, 'nothing entered after the list ended');
    return { cancelled, entered: history.length };
  } finally {
    window.fetch = realFetch;
  }
}
