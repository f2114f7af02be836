// "保存到": manual (nothing written), beside the originals and into a chosen
// folder, each with a dropped folder's tree kept, an existing file left
// alone byte for byte, a pasted image placed, and results written in the
// list's order; the host keeps the folder, the page never sees its path;
// "打开所在文件夹" asks the file manager to show the file.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const downloads = (await host.window()).downloads;
  const dataDir = (await host.window()).dataDir;
  const settings = work + '/home/.config/com.orlinex.desktop/settings.ini';
  const tree = work + '/tree';
  const out = work + '/out';
  const jpg = await host.readFile(files + '/photo.jpg');
  const png = await host.readFile(files + '/photo.png');
  await host.writeFile(tree + '/Photos/2024/a.jpg', jpg);
  await host.writeFile(tree + '/Photos/b.png', png);
  await host.writeFile(tree + '/Photos/2024/a.webp', btoa('older, beside'));
  await host.writeFile(tree + '/loose.png', png);
  // The same tree elsewhere, untouched by the saves beside the first one.
  await host.writeFile(tree + '/second/Photos/2024/a.jpg', jpg);
  await host.writeFile(tree + '/second/Photos/b.png', png);
  await host.writeFile(tree + '/x/c.png', png);
  await host.writeFile(tree + '/y/c.png', jpg);
  await host.writeFile(out + '/Photos/b.webp', btoa('older, in the chosen folder'));

  const select = $('saveTo');
  const local = (i) => $('rows').rows[i].cells[6];
  const records = () => history.length;
  const pick = async (paths) => {
    const before = records();
    await host.chooseFiles(paths);
    await host.parkedClick('#drop label');
    await host.waitFor(() => records() === before + paths.length, 60000);
  };
  // The newest record is saved last: once its cell says so, the list is written.
  const savedAll = () => host.waitFor(() => local(0).textContent === '已保存打开所在文件夹', 20000);
  const kept = async (text) => host.waitFor(async () => ((await host.run(['cat', settings])).stdout || '').includes(text), 10000);
  const offerPng = async () => {
    await host.spawn(['xclip', '-selection', 'clipboard', '-t', 'image/png', '-i', files + '/photo.png']);
    await host.waitFor(async () => {
      const t = await host.run(['xclip', '-o', '-selection', 'clipboard', '-t', 'TARGETS']);
      return t.status === 0 && t.stdout.split('\n').includes('image/png');
    }, 10000);
  };
  const paste = async () => {
    const before = records();
    await host.click('h1');
    await host.key('ctrl+v');
    await host.waitFor(() => records() === before + 1, 20000);
    return history[0].name;
  };

  // Manual, the default: the record offers "下载" and nothing is written.
  await host.waitFor(() => select.options.length === 3, 5000);
  check(select.value === 'manual' && [...select.options].map((o) => o.textContent).join() === '手动下载,原图旁边,选择文件夹…',
    'options: ' + [...select.options].map((o) => o.textContent));
  check(select.closest('label').textContent.trim().startsWith('保存到'), 'labelled 保存到');
  await pick([tree + '/loose.png']);
  await new Promise((r) => setTimeout(r, 500));
  check(local(0).querySelector('a.dl') && local(0).textContent === '下载', 'manual: ' + local(0).textContent);
  check(!(await host.listDir(tree)).includes('loose.webp'), 'manual mode wrote a file');

  // Beside the originals: a dropped folder's files each next to its source.
  select.value = 'beside';
  select.dispatchEvent(new Event('change'));
  await kept('save-to=beside');
  await host.dropFiles('#drop', [tree + '/Photos']);
  await host.waitFor(() => records() === 3, 60000);
  await savedAll();
  check((await host.listDir(tree + '/Photos/2024')).join() === 'a (1).webp,a.jpg,a.webp', 'beside: ' + await host.listDir(tree + '/Photos/2024'));
  check((await host.listDir(tree + '/Photos')).join() === '2024,b.png,b.webp', 'beside: ' + await host.listDir(tree + '/Photos'));
  check(atob(await host.readFile(tree + '/Photos/2024/a.webp')) === 'older, beside', 'the older file is untouched');
  check(local(0).querySelector('.saved').title === '已保存为 b.webp（Photos）', 'tooltip: ' + local(0).querySelector('.saved').title);
  check(local(1).querySelector('.saved').title === '已保存为 a (1).webp（2024）', 'tooltip: ' + local(1).querySelector('.saved').title);
  // A pasted image has no folder of its own: it goes to the download folder.
  await offerPng();
  const pastedBeside = await paste();
  await savedAll();
  const inDownloads = await host.listDir(downloads);
  check(inDownloads.length === 1 && inDownloads[0] === pastedBeside, 'pasted, beside: ' + inDownloads + ' for ' + pastedBeside);

  // A folder of the user's choice, by the keyboard: the chooser opens from
  // the select, and the folder's name then shows as the choice.
  await host.chooseFolder(out);
  select.focus();
  await host.key('Down');
  await host.waitFor(() => select.value === 'folder', 10000);
  check([...select.options].map((o) => o.textContent).join() === '手动下载,原图旁边,out,选择文件夹…',
    'options: ' + [...select.options].map((o) => o.textContent));
  check(select.selectedOptions[0].textContent === 'out', 'shown: ' + select.selectedOptions[0].textContent);
  await kept('save-to=folder');
  // Chosen again and cancelled: the same folder stays.
  await host.chooseFolder(null);
  await host.key('Down');
  await host.waitFor(() => select.value === 'folder', 10000);

  // Results are written in the list's order: the first c.png takes the name.
  await pick([tree + '/x/c.png', tree + '/y/c.png']);
  await savedAll();
  const size = async (path) => atob(await host.readFile(path)).length;
  check(await size(out + '/c.webp') === history[1].opt && await size(out + '/c (1).webp') === history[0].opt,
    'in order: ' + [await size(out + '/c.webp'), await size(out + '/c (1).webp'), history[1].opt, history[0].opt]);
  // A dropped folder is mirrored below the chosen one.
  await host.dropFiles('#drop', [tree + '/second/Photos']);
  await host.waitFor(() => records() === 8, 60000);
  await savedAll();
  check((await host.listDir(out + '/Photos')).join() === '2024,b (1).webp,b.webp', 'mirrored: ' + await host.listDir(out + '/Photos'));
  check((await host.listDir(out + '/Photos/2024')).join() === 'a.webp', 'mirrored: ' + await host.listDir(out + '/Photos/2024'));
  check(atob(await host.readFile(out + '/Photos/b.webp')) === 'older, in the chosen folder', 'the older file is untouched');
  for (const p of ['/Photos/2024/a.webp', '/Photos/b (1).webp', '/c.webp']) {
    const bytes = atob(await host.readFile(out + p));
    check(bytes.startsWith('RIFF') && bytes.slice(8, 12) === 'WEBP', p + ' is a WebP');
  }
  // A pasted image goes into the chosen folder itself.
  const pasted = await paste();
  await savedAll();
  check((await host.listDir(out)).includes(pasted), 'pasted, chosen: ' + await host.listDir(out));
  check((await host.listDir(downloads)).length === 1, 'nothing more in downloads');

  // "打开所在文件夹" selects the file in the file manager.
  const log = work + '/file-manager.log';
  await host.click(local(0).querySelector('button'));
  await host.waitFor(async () => (await host.readFile(log)) !== null, 15000);
  const calls = atob(await host.readFile(log)).trim().split('\n').map((l) => JSON.parse(l));
  check(calls.length === 1 && calls[0].method === 'ShowItems', 'calls: ' + JSON.stringify(calls));
  check(calls[0].uris.length === 1 && decodeURIComponent(calls[0].uris[0]) === 'file://' + out + '/' + pasted,
    'shown: ' + calls[0].uris);

  // The page's storage never holds the folder's path.
  check((await host.grepDir(dataDir, out)).length === 0, 'the folder path is in the page storage');
  return { tree: await host.listDir(tree + '/Photos'), out: await host.listDir(out) };
}
