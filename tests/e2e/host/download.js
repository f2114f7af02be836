// A download link saves into the download folder, never over an existing file
// and never outside the folder, and the page stays where it is.
async (host) => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const dir = (await host.window()).downloads;
  const bytes = new Uint8Array([82, 73, 70, 70, 1, 2, 3, 250]);
  const url = URL.createObjectURL(new Blob([bytes], { type: 'image/webp' }));
  const link = (name) => {
    const a = document.createElement('a');
    a.href = url; a.download = name; a.textContent = 'save ' + name;
    a.style.cssText = 'position:fixed;left:20px;top:20px;z-index:99999;background:#fff;padding:8px';
    document.body.append(a);
    return a;
  };
  const a = link('photo.webp');
  await host.click(a);
  await host.waitFor(async () => (await host.listDir(dir)).includes('photo.webp'), 10000);
  await host.click(a);
  await host.waitFor(async () => (await host.listDir(dir)).includes('photo (1).webp'), 10000);
  a.remove();
  const b = link('../../escape.webp');
  await host.click(b);
  await host.waitFor(async () => (await host.listDir(dir)).includes('escape.webp'), 10000);
  b.remove();
  const saved = atob(await host.readFile(dir + '/photo (1).webp'));
  check(saved.length === bytes.length && [...saved].every((c, i) => c.charCodeAt(0) === bytes[i]), 'bytes as given');
  check(location.href === 'orlinex://localhost/index.html', 'the page stayed');
  return await host.listDir(dir);
}
