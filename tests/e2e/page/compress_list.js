// One picked list whose middle file is no image, a download saved byte for
// byte, a file name holding markup, and a result larger than its source.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  const cells = () => [...$('rows').rows].map((tr) => [...tr.cells].map((td) => td.textContent));
  const toasts = [];
  new MutationObserver(() => toasts.push($('toast').textContent)).observe($('toast'), { childList: true });
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });
  const pick = async (paths) => {
    const before = renders;
    await host.chooseFiles(paths.map((p) => files + '/' + p));
    await click('#drop label');
    await host.waitFor(() => renders > before && lists.size === 0, 60000);
  };
  const size = async (name) => atob(await host.readFile(files + '/' + name)).length;
  const kbText = (b) => b >= 1048576 ? (Math.round(b * 100 / 1048576) / 100).toFixed(2) + ' MB' : (Math.round(b * 10 / 1024) / 10).toFixed(1) + ' KB';

  await pick(['photo.jpg', 'notes.txt', 'photo.png']);
  check($('progressText').textContent === '完成：成功 2 个，失败 1 个' && !$('failures').hidden, 'summary of the list: ' + $('progressText').textContent);
  check(toasts.length === 1 && toasts[0].startsWith('notes.txt 压缩失败：') && toasts[0].length > 'notes.txt 压缩失败：'.length, 'one failure toast: ' + toasts);
  let rows = cells();
  check(rows.length === 2, 'two records');
  check(rows[0][0] === 'photo-1.webp' && rows[1][0] === 'photo.webp', 'newest first: ' + rows.map((r) => r[0]));
  check(rows[0][4] === '320×200' && rows[1][4] === '640×480', 'dimensions');
  check(rows[1][1] === kbText(await size('photo.jpg')) && rows[0][1] === kbText(await size('photo.png')), 'source sizes');
  check(rows.every((r) => /^-\d+%$/.test(r[3])), 'savings ' + rows.map((r) => r[3]));
  check(rows.every((r) => /^\d\d-\d\d \d\d:\d\d$/.test(r[5])), 'times');
  check(rows.every((r) => r[6] === '下载' && r[7] === '登录后'), 'download link and signed-out cloud cell');
  check($('rows').querySelector('td:last-child span').title === '登录后可上传', 'hover title');
  check($('pageInfo').textContent === '第 1 / 1 页 · 共 2 条' && $('pager').hidden && $('emptyHint').hidden, 'first page, no pager');
  const stored = JSON.parse(localStorage.getItem('ox_history_v1'));
  check(stored.length === 2 && stored[0].name === 'photo-1.webp', 'stored');
  check(Object.keys(stored[0]).join() === 'id,name,orig,opt,ratio,w,h,ts', 'record fields ' + Object.keys(stored[0]));
  check(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(stored[0].id), 'v4 UUID id');
  check(localStorage.getItem('ox_history_v1') === JSON.stringify(stored), 'compact JSON');

  // The download saves exactly the WebP the command returned, under its name.
  const link = $('rows').rows[0].cells[6].querySelector('a.dl');
  check(link.download === 'photo-1.webp', 'download name');
  const webp = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
  check(String.fromCharCode(...webp.subarray(0, 4)) === 'RIFF' && String.fromCharCode(...webp.subarray(8, 12)) === 'WEBP', 'blob is a WebP');
  check(webp.length === stored[0].opt, 'blob size is the optimized size');
  const downloads = (await host.window()).downloads;
  await click(link);
  await host.waitFor(async () => (await host.listDir(downloads)).includes('photo-1.webp'), 15000);
  let saved = '';
  await host.waitFor(async () => { saved = atob((await host.readFile(downloads + '/photo-1.webp')) || ''); return saved.length === webp.length; }, 10000);
  check(webp.every((b, i) => b === saved.charCodeAt(i)), 'downloaded file byte for byte');
  check(location.href === 'orlinex://localhost/index.html', 'the page stayed');

  // A name holding markup is shown as text.
  await pick(['<img src=x onerror=alert(1)>.jpg']);
  check(cells()[0][0] === '<img src=x onerror=alert(1)>.webp', 'markup name as text: ' + cells()[0][0]);
  check($('rows').querySelector('img') === null, 'no element made from the name');

  // Lossless output of a lossy JPEG grows: shown as "+N%", in the warning colour.
  await click('#lossless');
  check($('lossless').checked, 'lossless on');
  await pick(['photo.jpg']);
  const grown = JSON.parse(localStorage.getItem('ox_history_v1'))[0];
  check(grown.opt > grown.orig && grown.ratio < 0, 'lossless result larger: ' + JSON.stringify(grown));
  const saving = $('rows').rows[0].cells[3].firstChild;
  check(saving.textContent === '+' + -grown.ratio + '%', 'growth text ' + saving.textContent);
  check(getComputedStyle(saving).color !== getComputedStyle($('rows').rows[1].cells[3].firstChild).color, 'growth in another colour');
  await click('#lossless');

  return { toasts, rows: cells() };
}
