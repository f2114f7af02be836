// "元数据": everything stripped at start; "保留拍摄信息（去除位置）" chosen with
// the keyboard is kept in web storage, and a camera photo's download keeps
// its shooting details as exiftool reads them, without the location, upright
// with Orientation 1 at the output's size. A source whose EXIF cannot be read
// still compresses, and its record says the details were left out.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const downloads = (await host.window()).downloads;
  const select = $('metadata');
  check(select.tagName === 'SELECT' && select.value === '0', 'starts at 全部去除: ' + select.value);
  check(select.closest('label').textContent.startsWith('元数据'), 'labelled 元数据');
  check([...select.options].map((o) => o.textContent).join() === '全部去除,保留拍摄信息（去除位置）', 'the choices');
  const pick = async (names, count) => {
    await host.click('header h1');
    await host.chooseFiles(names.map((n) => files + '/' + n));
    await host.click('#drop label');
    await host.waitFor(() => history.length === count && lists.size === 0, 60000);
  };
  const rowOf = (name) => [...$('rows').rows].find((tr) => tr.cells[0].textContent === name);
  const recordOf = (name) => history.find((r) => r.name === name);
  const blobOf = async (name) => new Uint8Array(await (await fetch(rowOf(name).cells[6].querySelector('a.dl').href)).arrayBuffer());
  const hasExifChunk = (bytes) => new TextDecoder('latin1').decode(bytes).includes('EXIF');
  const tagsOf = (name) => [...rowOf(name).cells[2].querySelectorAll('.tag')].map((t) => [t.textContent, t.title]);
  const exif = async (path) => {
    const r = await host.run(['exiftool', '-j', '-n', '-G1', '-a', path]);
    check(r.status === 0, 'exiftool ' + path + ': ' + r.stderr);
    return JSON.parse(r.stdout)[0];
  };

  // As before: nothing of the EXIF block in the result, nothing in the record.
  await pick(['camera6.jpg'], 1);
  check(recordOf('camera6.webp').details === undefined && tagsOf('camera6.webp').length === 0, 'stripped: no details word, no tag');
  check(!hasExifChunk(await blobOf('camera6.webp')), 'stripped: no EXIF chunk');

  // Chosen with the keyboard: Tab from the size target, then Down.
  $('targetSize').focus();
  await host.key('Tab');
  await host.waitFor(() => document.activeElement === select, 3000);
  await host.key('Down');
  await host.waitFor(() => select.value === '1', 3000);
  check(select.selectedOptions[0].textContent === '保留拍摄信息（去除位置）', 'chosen');
  check(localStorage.getItem('ox_keep_details') === '1', 'kept in web storage');

  await pick(['camera6.jpg', 'broken-exif.jpg', 'photo.png'], 4);
  const camera = recordOf('camera6-1.webp'), broken = recordOf('broken-exif.webp'), png = recordOf('photo.webp');
  check(camera.details === 'kept' && broken.details === 'broken' && png.details === 'none',
    'details words: ' + [camera.details, broken.details, png.details]);
  check(tagsOf('camera6-1.webp').length === 0, 'kept: no tag');
  const brokenTags = tagsOf('broken-exif.webp');
  check(brokenTags.length === 1 && brokenTags[0][0] === '未保留拍摄信息' &&
    brokenTags[0][1] === '原图的 EXIF 信息已损坏，无法读取，因此未保留拍摄信息；图片已照常压缩', 'broken: ' + brokenTags);
  const pngTags = tagsOf('photo.webp');
  check(pngTags.length === 1 && pngTags[0][0] === '无拍摄信息' && pngTags[0][1] === '原图不含拍摄信息（EXIF），没有可保留的内容', 'none: ' + pngTags);
  check(broken.w === 800 && broken.h === 600 && !hasExifChunk(await blobOf('broken-exif.webp')), 'broken: compressed without details');
  const stored = JSON.parse(localStorage.getItem('ox_history_v1'));
  check(stored.map((r) => r.details).join() === 'none,broken,kept,', 'stored: ' + stored.map((r) => r.details));

  // The download, as exiftool reads it beside the source.
  await host.click(rowOf('camera6-1.webp').cells[6].querySelector('a.dl'));
  await host.waitFor(async () => (await host.listDir(downloads)).includes('camera6-1.webp'), 15000);
  const webp = await blobOf('camera6-1.webp');
  await host.waitFor(async () => atob((await host.readFile(downloads + '/camera6-1.webp')) || '').length === webp.length, 10000);
  const before = await exif(files + '/camera6.jpg');
  const after = await exif(downloads + '/camera6-1.webp');
  check(before['GPS:GPSLatitude'] !== undefined && before['IFD0:Orientation'] === 6, 'the fixture has a location and orientation 6');
  for (const tag of ['IFD0:Make', 'IFD0:Model', 'ExifIFD:LensModel', 'ExifIFD:DateTimeOriginal', 'ExifIFD:OffsetTimeOriginal',
    'ExifIFD:ExposureTime', 'ExifIFD:FNumber', 'ExifIFD:ISO', 'ExifIFD:FocalLength']) {
    check(before[tag] !== undefined && after[tag] === before[tag], tag + ': ' + after[tag] + ' for ' + before[tag]);
  }
  const leaked = Object.keys(after).filter((k) => /GPS|Serial|Owner|Maker|XMP/.test(k));
  check(leaked.length === 0, 'left in: ' + leaked);
  check(after['IFD0:Orientation'] === 1, 'Orientation ' + after['IFD0:Orientation']);
  check(camera.w === 600 && camera.h === 800 && after['RIFF:ImageWidth'] === 600 && after['RIFF:ImageHeight'] === 800 &&
    after['ExifIFD:ExifImageWidth'] === 600 && after['ExifIFD:ExifImageHeight'] === 800, 'sizes: ' +
    [camera.w, camera.h, after['RIFF:ImageWidth'], after['RIFF:ImageHeight'], after['ExifIFD:ExifImageWidth'], after['ExifIFD:ExifImageHeight']]);
  // Upright: the red block stored at the top left shows at the top right.
  const bitmap = await createImageBitmap(new Blob([webp], { type: 'image/webp' }));
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  const px = (x, y) => [...ctx.getImageData(x, y, 1, 1).data.slice(0, 3)];
  const red = px(580, 20), blue = px(20, 20);
  check(red[0] > 180 && red[2] < 90 && blue[2] > 150 && blue[0] < 90, 'upright pixels: ' + red + ' / ' + blue);
  return { before: [before['IFD0:Make'], before['IFD0:Orientation']], after: [after['IFD0:Make'], after['IFD0:Orientation']] };
}
