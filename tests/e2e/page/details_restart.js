// After a restart "元数据" still keeps the shooting details and the choice
// reaches the call; the records say what they said before; 全部去除 chosen
// again strips everything once more.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const dataDir = (await host.window()).dataDir;
  const select = $('metadata');
  check(select.value === '1', 'the choice survived the restart: ' + select.value);
  const rowOf = (name) => [...$('rows').rows].find((tr) => tr.cells[0].textContent === name);
  const tagsOf = (name) => [...rowOf(name).cells[2].querySelectorAll('.tag')].map((t) => [t.textContent, t.title]);
  check(history.map((r) => r.details).join() === 'none,broken,kept,', 'records reloaded: ' + history.map((r) => r.details));
  const tags = tagsOf('broken-exif.webp');
  check(tags.length === 1 && tags[0][0] === '未保留拍摄信息' && tags[0][1].startsWith('原图的 EXIF 信息已损坏'), 'tooltip kept: ' + tags);

  const pick = async (count) => {
    await host.click('header h1');
    await host.chooseFiles([files + '/camera6.jpg']);
    await host.click('#drop label');
    await host.waitFor(() => history.length === count && lists.size === 0, 60000);
  };
  const blobOf = async (rec) => new Uint8Array(await (await fetch(rowOf(rec.name).cells[6].querySelector('a.dl').href)).arrayBuffer());
  const makeOf = async (bytes) => {
    const path = dataDir + '/details-check.webp';
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    await host.writeFile(path, btoa(text));
    const r = await host.run(['exiftool', '-j', '-n', '-G1', '-a', path]);
    await host.removeFile(path);
    const tags = JSON.parse(r.stdout)[0];
    check(!Object.keys(tags).some((k) => k.includes('GPS')), 'no location');
    return tags['IFD0:Make'];
  };

  await pick(5);
  check(history[0].details === 'kept' && await makeOf(await blobOf(history[0])) === 'Camco', 'details kept after the restart');

  select.focus();
  await host.key('Up');
  await host.waitFor(() => select.value === '0', 3000);
  check(localStorage.getItem('ox_keep_details') === '0', 'stripping stored');
  await pick(6);
  check(history[0].details === undefined && await makeOf(await blobOf(history[0])) === undefined, 'stripped again');
  return history.map((r) => r.details ?? null);
}
