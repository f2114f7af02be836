// After a restart the chosen folder is still the choice, shown by its name,
// and results still go there; "手动下载" turns saving off again.
async (host) => {
  const { check, $ } = host;
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const out = work + '/out';
  const select = $('saveTo');
  await host.waitFor(() => select.value === 'folder', 10000);
  check(select.selectedOptions[0].textContent === 'out', 'shown: ' + select.selectedOptions[0].textContent);
  await host.chooseFiles([work + '/tree/loose.png']);
  await host.parkedClick('#drop label');
  await host.waitFor(() => $('rows').rows[0] && $('rows').rows[0].cells[6].textContent === '已保存打开所在文件夹', 60000);
  check((await host.listDir(out)).includes('loose.webp'), 'saved after the restart: ' + await host.listDir(out));

  select.value = 'manual';
  select.dispatchEvent(new Event('change'));
  await host.waitFor(async () => (await host.run(['grep', '-q', 'save-to=manual',
    work + '/home/.config/com.orlinex.desktop/settings.ini'])).status === 0, 10000);
  const before = history.length;
  await host.chooseFiles([work + '/tree/x/c.png']);
  await host.click('#drop label');
  await host.waitFor(() => history.length === before + 1, 60000);
  await new Promise((r) => setTimeout(r, 500));
  check($('rows').rows[0].cells[6].textContent === '下载', 'manual again: ' + $('rows').rows[0].cells[6].textContent);
  check(!(await host.listDir(out)).includes('c (2).webp'), 'manual mode wrote a file');
  return await host.listDir(out);
}
