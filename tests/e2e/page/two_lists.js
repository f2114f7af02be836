// A second list picked while the first is still running starts at once. Each
// list enters its records in its own order (the first list's small file waits
// for its large one), the second list's records do not wait for the first
// list, and every record gets a name of its own. The first list's large file
// is held at the page's edge until the second list is done.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  const realFetch = window.fetch;
  let calls = 0;
  let release;
  const held = new Promise((r) => { release = r; });
  window.fetch = async function (url, init) {
    if (String(url).endsWith('/.invoke') && ++calls === 1) await held;
    return realFetch.call(this, url, init);
  };
  try {
    await host.chooseFiles([files + '/large.jpg', files + '/photo.jpg']);
    await click('#drop label');
    await host.waitFor(() => calls === 2, 10000);
    await host.chooseFiles([files + '/photo.jpg']);
    await click('#drop label');
    await host.waitFor(() => history.length === 1 && lists.size === 1, 60000);
    check(history[0].name === 'photo.webp', 'the second list entered at once: ' + history[0].name);
    check(!$('progress').hidden && $('progressText').textContent === '正在压缩 2 / 3', 'both lists in the strip: ' + $('progressText').textContent);
    release();
    await host.waitFor(() => history.length === 3 && lists.size === 0, 120000);
  } finally {
    window.fetch = realFetch;
  }
  const names = history.map((r) => r.name);
  check(new Set(names).size === 3, 'three records, unique names: ' + names);
  // Newest first: the first list's photo entered right after its large file.
  check(names.join() === 'photo-1.webp,large.webp,photo.webp', 'order: ' + names);
  check(JSON.parse(localStorage.getItem('ox_history_v1')).map((r) => r.name).join() === names.join(), 'stored in the same order');
  return names;
}
