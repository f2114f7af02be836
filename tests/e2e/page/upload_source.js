// The page keeps no source bytes: a picked or dropped source is read from
// disk by the host when it is uploaded. A source deleted before its upload
// fails that upload with a clear reason and a retry, which works once the
// file is back.
async (host) => {
  const { check, $ } = host;
  const click = host.parkedClick;
  const { ctl } = host.cloud;
  const uploads = async () => (await (await fetch(host.cloud.base + '/_control/uploads')).json()).uploads;
  const files = await host.env('ORLINEX_TEST_FILES');
  const dir = (await host.env('ORLINEX_TEST_WORKDIR')) + '/sources';
  const toasts = host.watchToasts();
  const rowOf = (name) => [...$('rows').rows].find((tr) => tr.cells[0].textContent === name);
  const button = (name) => rowOf(name).cells[7].querySelector('button');

  const png = await host.readFile(files + '/photo.png');
  const jpg = await host.readFile(files + '/photo.jpg');
  await host.writeFile(dir + '/kept.png', png);
  await host.writeFile(dir + '/doomed.jpg', jpg);
  await host.writeFile(dir + '/dropped.png', png);
  await host.chooseFiles([dir + '/kept.png', dir + '/doomed.jpg']);
  await click('#drop label');
  await host.waitFor(() => history.length === 2 && $('progress').hidden, 60000);
  await host.dropFiles('#drop', [dir + '/dropped.png']);
  await host.waitFor(() => history.length === 3 && $('progress').hidden, 60000);
  await host.waitFor(() => rowOf('kept.webp') && button('kept.webp'), 5000);

  // Upload of a picked source after its compression: the file's own bytes.
  await click(button('kept.webp'));
  await host.waitFor(() => toasts.includes('已上传云图床'), 15000);
  let up = await uploads();
  check(up.length === 1 && up[0].filename === 'kept.png' && up[0].content_type === 'image/png', 'picked source: ' + JSON.stringify(up[0]).slice(0, 200));
  check(up[0].base64 === png, 'picked source byte for byte');

  // A dropped source the same way.
  toasts.length = 0;
  await click(button('dropped.webp'));
  await host.waitFor(() => toasts.includes('已上传云图床'), 15000);
  up = await uploads();
  check(up.length === 2 && up[1].filename === 'dropped.png' && up[1].base64 === png, 'dropped source byte for byte');

  // The source deleted before its upload.
  await host.removeFile(dir + '/doomed.jpg');
  toasts.length = 0;
  await click(button('doomed.webp'));
  await host.waitFor(() => toasts.length === 1, 15000);
  check(toasts[0] === '上传失败：原图 doomed.jpg 已无法读取（已被移动或删除？）', 'failure toast: ' + toasts[0]);
  check(button('doomed.webp').textContent === '重试' && !button('doomed.webp').disabled, 'retry offered');
  check((await uploads()).length === 2, 'nothing sent');
  check(history.find((r) => r.name === 'doomed.webp').url === undefined, 'record unchanged');

  // Back in place, the retry reads it again.
  await host.writeFile(dir + '/doomed.jpg', jpg);
  toasts.length = 0;
  await click(button('doomed.webp'));
  await host.waitFor(() => toasts.includes('已上传云图床'), 15000);
  up = await uploads();
  check(up.length === 3 && up[2].filename === 'doomed.jpg' && up[2].base64 === jpg, 'retried upload');
  return up.map((u) => u.filename);
}
