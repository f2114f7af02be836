// Files dropped on the window reach the page as its own drag events, with the
// files' names, types and bytes, at the element under the pointer.
async (host) => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const files = await host.env('ORLINEX_TEST_FILES');
  const zone = document.createElement('div');
  zone.style.cssText = 'position:fixed;left:100px;top:100px;width:300px;height:200px;background:#333;z-index:99999';
  document.body.append(zone);
  const events = [];
  let dropped = null;
  for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
    zone.addEventListener(type, (e) => { e.preventDefault(); events.push(type); if (type === 'drop') dropped = [...e.dataTransfer.files]; });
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
  const expected = atob(await host.readFile(files + '/photo.jpg'));
  const got = new Uint8Array(await dropped[0].arrayBuffer());
  check(got.length === expected.length && got.every((b, i) => b === expected.charCodeAt(i)), 'bytes of photo.jpg');
  // A drop elsewhere changes nothing.
  zone.remove();
  await host.dropFiles('body', [files + '/photo.jpg']);
  await window.orlinex.invoke('nope', {}).catch(() => {});
  check(location.href === 'orlinex://localhost/index.html', 'the page stayed');
  return events;
}
