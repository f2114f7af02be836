// "全部下载" saves every result of this run into the download folder under
// free names, leaves a file already there alone, and says where it went.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const downloads = (await host.window()).downloads;
  await host.writeFile(downloads + '/photo.webp', btoa('older file'));
  await host.chooseFiles([files + '/photo.jpg', files + '/anim.gif']);
  await host.click('#drop label');
  await host.waitFor(() => $('rows').children.length === 2, 30000);
  await host.click('#saveAll');
  await host.waitFor(() => $('toast').classList.contains('show') && $('toast').textContent.startsWith('已保存'), 20000);
  const toast = $('toast');
  check(toast.firstChild.textContent === '已保存 2 个文件到 ' + downloads, 'toast: ' + toast.textContent);
  const button = toast.querySelector('button');
  check(button && button.textContent === '打开文件夹', 'a button to open the folder');
  check(getComputedStyle(toast).pointerEvents === 'auto', 'the shown toast takes the click');
  const listed = await host.listDir(downloads);
  check(listed.join() === 'anim.webp,photo (1).webp,photo.webp', 'saved: ' + listed);
  check(atob(await host.readFile(downloads + '/photo.webp')) === 'older file', 'the older file is untouched');
  for (const name of ['anim.webp', 'photo (1).webp']) {
    const bytes = atob(await host.readFile(downloads + '/' + name));
    check(bytes.startsWith('RIFF') && bytes.slice(8, 12) === 'WEBP', name + ' is a WebP');
  }
  // Saved again: new names beside the first ones.
  await new Promise((r) => setTimeout(r, 300));
  await host.click('#saveAll');
  await host.waitFor(async () => (await host.listDir(downloads)).length === 5, 20000);
  // Once gone, the toast no longer covers what lies under it.
  await host.waitFor(() => !toast.classList.contains('show'), 12000);
  check(getComputedStyle(toast).pointerEvents === 'none', 'a hidden toast takes no clicks');
  return listed;
}
