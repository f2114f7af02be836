// A chosen folder that cannot be written: each save fails with a toast that
// names the folder and the reason, the record is still made with "下载",
// which still works, and the list goes on.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const downloads = (await host.window()).downloads;
  const locked = work + '/locked';
  await host.writeFile(locked + '/keep.txt', btoa('kept'));
  check((await host.run(['chmod', '555', locked])).status === 0, 'chmod');
  const toasts = host.watchToasts();

  await host.chooseFolder(locked);
  $('saveTo').value = 'choose';
  $('saveTo').dispatchEvent(new Event('change'));
  await host.waitFor(() => $('saveTo').value === 'folder', 10000);

  await host.chooseFiles([files + '/photo.jpg', files + '/photo.png', files + '/anim.gif']);
  await host.parkedClick('#drop label');
  await host.waitFor(() => history.length === 3, 60000);
  await host.waitFor(() => toasts.filter((t) => t.startsWith('无法保存到')).length === 3, 20000);
  check(toasts.includes('无法保存到“locked”：没有写入权限'), 'toasts: ' + toasts);
  for (let i = 0; i < 3; i++) {
    const link = $('rows').rows[i].cells[6].querySelector('a.dl');
    check(link && link.textContent === '下载', 'row ' + i + ': ' + $('rows').rows[i].cells[6].textContent);
  }
  check((await host.listDir(locked)).join() === 'keep.txt', 'nothing written: ' + await host.listDir(locked));

  // "下载" still saves the result to the download folder.
  await host.click($('rows').rows[0].cells[6].querySelector('a.dl'));
  await host.waitFor(async () => (await host.listDir(downloads)).includes('anim.webp'), 15000);
  await host.run(['chmod', '755', locked]);
  return toasts;
}
