// Started with a relative path, a file:// URI and a missing file: two records
// and one failure toast. A second start with a file hands it to this window.
async (host) => {
  const { check, $ } = host;
  const records = () => JSON.parse(localStorage.getItem('ox_history_v1') || '[]');
  await host.waitFor(() => records().length === 2, 30000);
  await host.waitFor(() => $('toast').textContent === 'missing.png 压缩失败：找不到该文件', 15000);
  // Same order as a drop: the newest record first.
  check(records().map((r) => r.name).join() === 'photo-1.webp,photo.webp', 'names: ' + records().map((r) => r.name));
  check($('rows').children.length === 2, 'two rows shown');

  // A second start, from the test images' folder, with a relative path.
  const second = await host.run(['@orlinex', 'anim.gif']);
  check(second.status === 0, 'the second start ended: ' + JSON.stringify(second));
  await host.waitFor(() => records().length === 3, 30000);
  check(records()[0].name === 'anim.webp', 'the handed-over file: ' + records()[0].name);
  const info = await host.window();
  check(info.windows === 1, 'one window: ' + info.windows);

  // A folder and a non-local location through the same hand-over.
  const files = await host.env('ORLINEX_TEST_FILES');
  const dir = (await host.env('ORLINEX_TEST_WORKDIR')) + '/opened';
  await host.writeFile(dir + '/sub/a.png', await host.readFile(files + '/photo.png'));
  await host.writeFile(dir + '/notes.txt', btoa('text'));
  const third = await host.run(['@orlinex', dir]);
  check(third.status === 0, 'third start: ' + JSON.stringify(third));
  await host.waitFor(() => records().length === 4, 30000);
  check(records()[0].name === 'a.webp', 'the folder image: ' + records()[0].name);
  return records().map((r) => r.name);
}
