// A file dragged with the pointer from another program's window onto the drop
// zone is compressed exactly as if it had been picked.
async (host) => {
  const files = await host.env('ORLINEX_TEST_FILES');
  if (document.querySelectorAll('#rows tr').length !== 0) throw new Error('history not empty at start');
  await host.realDrag('#drop', [files + '/photo.jpg']);
  await host.waitFor(() => document.querySelectorAll('#rows tr').length === 1, 15000);
  const name = document.querySelector('#rows tr td').textContent;
  if (name !== 'photo.webp') throw new Error('row shows ' + name);
  if (location.href !== 'orlinex://localhost/index.html') throw new Error('left the page');
  return name;
}
