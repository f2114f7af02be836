// The quality is read at each file's turn: moving the slider while a list
// runs changes it for the later file only. The second file's read is held
// until the slider has been moved with real input.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });

  const realRead = Blob.prototype.arrayBuffer;
  let reads = 0;
  let release;
  const held = new Promise((r) => { release = r; });
  Blob.prototype.arrayBuffer = async function () {
    reads++;
    if (reads === 2) await held;
    return realRead.call(this);
  };
  try {
    await host.chooseFiles([files + '/photo.jpg', files + '/photo.png']);
    await click('#drop label');
    await host.waitFor(() => reads === 2, 30000);
    check(history.length === 1, 'the first file is done before the second is read');
    await click('#q');
    await host.key('Home');
    await host.waitFor(() => $('q').value === '1' && $('qv').textContent === '1', 3000);
    release();
    await host.waitFor(() => renders > 0, 60000);
  } finally {
    Blob.prototype.arrayBuffer = realRead;
  }
  check(renders === 1 && history.length === 2, 'one list, two records');

  // The same files compressed directly at 82 and at 1 give the sizes stored.
  const bytesOf = async (name) => Uint8Array.from(atob(await host.readFile(files + '/' + name)), (c) => c.charCodeAt(0));
  const at = async (name, quality) => (await window.orlinex.invoke('compress_image', { data: await bytesOf(name), quality, lossless: false })).optimized_size;
  const [png, jpg] = history;
  check(jpg.name === 'photo.webp' && jpg.opt === await at('photo.jpg', 82), 'first file at 82');
  check(png.name === 'photo-1.webp' && png.opt === await at('photo.png', 1), 'second file at 1');
  check(png.opt !== await at('photo.png', 82), 'quality makes a difference for this file');
  return { first: jpg.opt, second: png.opt };
}
