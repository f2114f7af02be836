// Uploading sources from the history: the service gets the source file byte
// for byte under its own name and type; a failure offers a retry; a link that
// is not http(s) stays text; an upload ending while page 2 is shown keeps
// page 2; after signing out links stay and uploads are no longer offered.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const { ctl } = host.cloud;
  const CLOUD = 'http://127.0.0.1:18765';
  const uploads = async () => (await (await fetch(CLOUD + '/_control/uploads')).json()).uploads;
  const files = await host.env('ORLINEX_TEST_FILES');
  const toasts = [];
  new MutationObserver(() => toasts.push($('toast').textContent)).observe($('toast'), { childList: true });
  const rowOf = (name) => [...$('rows').rows].find((tr) => tr.cells[0].textContent === name);
  const cloudCell = (name) => rowOf(name).cells[7];
  const button = (name) => cloudCell(name).querySelector('button');
  const record = (name) => history.find((r) => r.name === name);

  // Seven records of this run. Page 1: <img…>, photo-4, photo-3, photo-2,
  // anim; page 2: photo-1, photo.
  await host.chooseFiles(['photo.jpg', 'photo.png', 'anim.gif', 'photo.webp', 'photo.jpg', 'photo.png', '<img src=x onerror=alert(1)>.jpg'].map((f) => files + '/' + f));
  await click('#drop label');
  await host.waitFor(() => history.length === 7 && $('rows').rows.length === 5, 120000);
  check([...$('rows').rows].every((tr) => tr.cells[7].textContent === '上传'), 'upload offered');

  // Success, slow enough to see the pending state.
  await ctl('upload', { delay_ms: 1500, count: 1 });
  await click(button('photo-4.webp'));
  check(button('photo-4.webp').textContent === '上传中…' && button('photo-4.webp').disabled, 'pending state');
  await host.waitFor(() => toasts.includes('已上传云图床'), 15000);
  let up = await uploads();
  check(up.length === 1 && up[0].filename === 'photo.png' && up[0].content_type === 'image/png', 'source name and type: ' + JSON.stringify(up[0]).slice(0, 200));
  check(up[0].base64 === await host.readFile(files + '/photo.png'), 'source bytes, byte for byte');
  check(up[0].authorization === 'Bearer ' + session, 'session token sent');
  const link = cloudCell('photo-4.webp').querySelector('a');
  check(link && link.textContent === '已上传↗' && link.href === up[0].url && link.target === '_blank' && link.rel === 'noopener noreferrer', 'link shown');
  check(record('photo-4.webp').url === up[0].url, 'url in the record');
  check(JSON.parse(localStorage.getItem('ox_history_v1')).find((r) => r.name === 'photo-4.webp').url === up[0].url, 'url stored');
  check(Object.keys(record('photo-4.webp')).join() === 'id,name,orig,opt,ratio,w,h,ts,url', 'url written after ts');

  // Failures: "重试" with the reason, again with a new reason, then success.
  await ctl('upload', { status: 403, code: 'quota_exceeded', count: 1 });
  await ctl('upload', { non_json: true, status: 500, count: 1 });
  toasts.length = 0;
  await click(button('anim.webp'));
  await host.waitFor(() => toasts.length === 1, 15000);
  check(toasts[0] === '上传失败：quota_exceeded（额度满或登录过期？）', toasts[0]);
  check(button('anim.webp').textContent === '重试' && !button('anim.webp').disabled, 'retry offered');
  await click(button('anim.webp'));
  await host.waitFor(() => toasts.length === 2, 15000);
  check(toasts[1].startsWith('上传失败：') && toasts[1].endsWith('（额度满或登录过期？）') && toasts[1] !== toasts[0], 'second reason: ' + toasts[1]);
  check(button('anim.webp').textContent === '重试' && session !== '', 'a failed upload keeps the sign-in');
  check(record('anim.webp').url === undefined, 'record unchanged');
  await click(button('anim.webp'));
  await host.waitFor(() => toasts.includes('已上传云图床'), 15000);
  check(cloudCell('anim.webp').textContent === '已上传↗复制▾', 'retried upload done');
  check((await uploads()).filter((u) => u.filename === 'anim.gif').length === 1 && (await uploads()).at(-1).content_type === 'image/gif', 'one stored GIF');

  // A javascript: link from the service is kept, but never clickable.
  await ctl('upload', { url: 'javascript:alert(1)', count: 1 });
  toasts.length = 0;
  await click(button('photo-3.webp'));
  await host.waitFor(() => toasts.includes('已上传云图床'), 15000);
  check(cloudCell('photo-3.webp').querySelector('a, button') === null && cloudCell('photo-3.webp').textContent === 'javascript:alert(1)', 'javascript: link as text');

  // An upload that ends while page 2 is shown leaves page 2 on screen.
  await click('#next');
  check($('pageInfo').textContent === '第 2 / 2 页 · 共 7 条', $('pageInfo').textContent);
  await ctl('upload', { delay_ms: 1500, count: 1 });
  toasts.length = 0;
  await click(button('photo.webp'));
  await host.waitFor(() => toasts.includes('已上传云图床'), 15000);
  check($('pageInfo').textContent === '第 2 / 2 页 · 共 7 条', 'still page 2');
  check(cloudCell('photo.webp').textContent === '已上传↗复制▾' && cloudCell('photo-1.webp').textContent === '上传', 'row on page 2 shows its link');
  await click('#prev');

  // Signing out: links stay, uploads give way to "登录后".
  await click('#acct');
  await host.waitFor(() => !$('me').classList.contains('hidden'), 5000);
  await click('#logout');
  await click('#acct');
  const cloud = [...$('rows').rows].map((tr) => tr.cells[7].textContent);
  check(cloud.filter((t) => t === '已上传↗复制▾').length === 2 && cloud.includes('javascript:alert(1)'), 'links kept: ' + cloud);
  check(cloud.filter((t) => t === '登录后').length === 2 && !cloud.includes('上传'), 'no upload signed out: ' + cloud);
  return cloud;
}
