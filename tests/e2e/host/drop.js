// Files dropped on the window reach the page as its own drag events, at the
// element under the pointer, carrying the files as host handles with their
// names, types and sizes (never a path); the commands read a file by its
// handle, and a handle the host did not give is refused.
async (host) => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const files = await host.env('ORLINEX_TEST_FILES');
  const zone = document.createElement('div');
  zone.style.cssText = 'position:fixed;left:100px;top:100px;width:300px;height:200px;background:#333;z-index:99999';
  document.body.append(zone);
  const events = [];
  let dropped = null;
  for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
    zone.addEventListener(type, (e) => { e.preventDefault(); events.push(type); if (type === 'drop') dropped = window.orlinex.received(e.dataTransfer).files; });
  }
  await host.dragOver(zone);
  await host.waitFor(() => events.includes('dragover'), 5000);
  await host.dragLeave();
  await host.waitFor(() => events.includes('dragleave'), 5000);
  await host.dropFiles(zone, [files + '/photo.jpg', files + '/notes.txt']);
  await host.waitFor(() => dropped, 5000);
  check(dropped.length === 2, 'two files');
  check(dropped[0].name === 'photo.jpg' && dropped[0].type === 'image/jpeg', dropped[0].name + ' ' + dropped[0].type);
  check(dropped[1].name === 'notes.txt', dropped[1].name);
  check(dropped.every((f) => Object.keys(f).join() === 'handle,name,type,size' && /^[0-9a-f]{32}$/.test(f.handle)), 'handles only: ' + JSON.stringify(dropped));
  const expected = atob(await host.readFile(files + '/photo.jpg'));
  check(dropped[0].size === expected.length, 'size of photo.jpg');
  const invoke = window.orlinex.invoke;
  const result = await invoke('compress_image', { handle: dropped[0].handle });
  check(result.original_size === expected.length && result.width === 640, 'the host read photo.jpg: ' + result.original_size);
  const notImage = await invoke('compress_image', { handle: dropped[1].handle }).then(() => 'resolved', (e) => e);
  check(notImage.startsWith('decode failed: '), notImage);
  const forged = await invoke('compress_image', { handle: '0'.repeat(32) }).then(() => 'resolved', (e) => e);
  check(forged === 'unknown file handle', forged);
  const badType = await invoke('compress_image', { handle: 7 }).then(() => 'resolved', (e) => e);
  check(badType.startsWith('invalid args `handle` for command `compress_image`'), badType);
  // A drop elsewhere changes nothing.
  zone.remove();
  await host.dropFiles('body', [files + '/photo.jpg']);
  await window.orlinex.invoke('nope', {}).catch(() => {});
  check(location.href === 'orlinex://localhost/index.html', 'the page stayed');
  return events;
}
