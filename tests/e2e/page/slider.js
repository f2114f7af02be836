// The settings are read when a file's call is issued: a list longer than the
// page keeps issued at once takes a slider move for the files issued after
// it. The calls are held at the page's edge until the slider has been moved
// with real input. Larger files are issued first, so the file left for after
// the move is the list's smallest.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');

  const realFetch = window.fetch;
  let issued = 0;
  let release;
  const held = new Promise((r) => { release = r; });
  window.fetch = async function (url, init) {
    if (String(url).endsWith('/.invoke')) {
      issued++;
      await held;
    }
    return realFetch.call(this, url, init);
  };
  const window0 = Math.min(navigator.hardwareConcurrency || 2, 64) + 1;
  const list = [];
  for (let i = 0; i < window0; i++) list.push(files + '/photo.png');
  list.push(files + '/photo.jpg');
  try {
    await host.chooseFiles(list);
    await click('#drop label');
    await host.waitFor(() => issued === window0, 30000);
    await new Promise((r) => setTimeout(r, 300));
    check(issued === window0, 'the last file is not issued yet: ' + issued);
    await click('#q');
    await host.key('Home');
    await host.waitFor(() => $('q').value === '1' && $('qv').textContent === '1', 3000);
    release();
    await host.waitFor(() => history.length === list.length && $('progress').hidden, 60000);
  } finally {
    window.fetch = realFetch;
  }

  // The same files compressed directly at 82 and at 1 give the sizes stored.
  const bytesOf = async (name) => Uint8Array.from(atob(await host.readFile(files + '/' + name)), (c) => c.charCodeAt(0));
  const at = async (name, quality) => (await window.orlinex.invoke('compress_image', { data: await bytesOf(name), quality, lossless: false })).optimized_size;
  const jpg = history[0];
  const pngs = history.slice(1);
  const pngAt82 = await at('photo.png', 82);
  check(pngs.every((r) => r.opt === pngAt82), 'files issued before the move at 82');
  check(jpg.name === 'photo-' + window0 + '.webp' && jpg.opt === await at('photo.jpg', 1), 'the file issued after the move at 1');
  check(jpg.opt !== await at('photo.jpg', 82), 'quality makes a difference for this file');
  return { first: pngAt82, last: jpg.opt, window: window0 };
}
