// Without a file manager on the bus, "打开所在文件夹" opens the saved file's
// folder with the desktop's default handler of folders (here a stand-in
// program registered for inode/directory that logs what it was given).
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const log = work + '/opened.log';
  const handler = work + '/open-folder.sh';
  await host.writeFile(handler, btoa('#!/bin/sh\necho "$1" >> ' + log + '\n'));
  check((await host.run(['chmod', '+x', handler])).status === 0, 'chmod');
  await host.writeFile(work + '/home/.local/share/applications/orlinex-test-folders.desktop', btoa(
    '[Desktop Entry]\nType=Application\nName=Folders\nExec=' + handler + ' %u\nMimeType=inode/directory;\nNoDisplay=true\n'));
  await host.writeFile(work + '/home/.config/mimeapps.list', btoa(
    '[Default Applications]\ninode/directory=orlinex-test-folders.desktop\n'));
  await host.writeFile(work + '/pick/a.png', await host.readFile(files + '/photo.png'));

  $('saveTo').value = 'beside';
  $('saveTo').dispatchEvent(new Event('change'));
  await host.waitFor(async () => (await host.run(['grep', '-q', 'save-to=beside',
    work + '/home/.config/com.orlinex.desktop/settings.ini'])).status === 0, 10000);
  await host.chooseFiles([work + '/pick/a.png']);
  await host.parkedClick('#drop label');
  const cell = () => $('rows').rows[0] && $('rows').rows[0].cells[6];
  await host.waitFor(() => cell() && cell().textContent === '已保存打开所在文件夹', 60000);
  await host.click(cell().querySelector('button'));
  await host.waitFor(async () => (await host.readFile(log)) !== null, 15000);
  const opened = atob(await host.readFile(log)).trim();
  // GIO hands a local folder over as its path (or as a file: URI).
  check(decodeURIComponent(opened).replace(/^file:\/\//, '') === work + '/pick', 'opened: ' + opened);
  return opened;
}
