// The account view: plan, quota text and bar on every entry; a missing plan,
// a count over the quota, a failing usage request that changes nothing, and
// "unauthorized" signing the page out, also in the history's cloud cells.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const { ctl, requests } = host.cloud;
  const files = await host.env('ORLINEX_TEST_FILES');
  const toasts = [];
  new MutationObserver(() => toasts.push($('toast').textContent)).observe($('toast'), { childList: true });
  const hidden = (id) => $(id).classList.contains('hidden');
  const usageCount = async () => (await requests()).filter((r) => r.path === '/v1/usage').length;
  const card = () => [$('mePlan').textContent, $('quotaText').textContent, $('quotaBar').style.width].join(' | ');
  // Enters the account view and waits for its usage answer to be applied.
  const enter = async (expected) => {
    const before = await usageCount();
    await click('#acct');
    check($('acct').textContent === '← 返回压缩', 'in the account view');
    await host.waitFor(async () => (await usageCount()) > before, 10000);
    if (expected) await host.waitFor(() => card() === expected, 5000).catch(() => { throw new Error('card: ' + card()); });
  };
  const leave = async () => { await click('#acct'); check(!hidden('home'), 'back home'); };

  check($('acct').textContent === '账户 · quota@example…', 'label at start: ' + $('acct').textContent);
  check((await requests()).length === 0, 'nothing sent at start');
  // The token an earlier version kept in web storage has moved to the secret store.
  await host.waitFor(async () => session !== '' && localStorage.getItem('ox_session') === null &&
    (await window.orlinex.invoke('load_session', {})) === session, 5000);

  // Two records of this run: their cloud cells offer an upload.
  await host.chooseFiles([files + '/photo.jpg', files + '/photo.png']);
  await click('#drop label');
  await host.waitFor(() => $('rows').rows.length === 2, 60000);
  check([...$('rows').rows].every((tr) => tr.cells[7].textContent === '上传'), 'upload offered while signed in');

  await enter('PRO 档 | 已用 3 / 50 张 | 6%');
  check(hidden('login') && !hidden('me') && $('meEmail').textContent === 'quota@example.com', 'account card');
  check(getComputedStyle($('quotaBar')).backgroundColor === 'rgb(79, 140, 255)', 'bar colour');
  await leave();

  await ctl('usage', { plan: null, image_count: 1, image_quota: 8 });
  await enter('FREE 档 | 已用 1 / 8 张 | 13%');
  await leave();

  await ctl('usage', { plan: 'biz', image_count: 60, image_quota: 50 });
  await enter('BIZ 档 | 已用 60 / 50 张 | 100%');
  check(Math.abs($('quotaBar').getBoundingClientRect().width - $('quotaBar').parentElement.clientWidth) < 1, 'full bar');
  await leave();

  // Any other failure leaves the card as it was and keeps the sign-in.
  await ctl('usage', { status: 500, code: 'server_error' });
  toasts.length = 0;
  await enter();
  await new Promise((r) => setTimeout(r, 300));
  check(card() === 'BIZ 档 | 已用 60 / 50 张 | 100%' && !hidden('me') && toasts.length === 0, 'unchanged: ' + card());
  check(session !== '', 'still signed in');
  await leave();
  await ctl('usage', { non_json: true, status: 502 });
  await enter();
  await new Promise((r) => setTimeout(r, 300));
  check(card() === 'BIZ 档 | 已用 60 / 50 张 | 100%' && session !== '', 'unchanged after a 502');
  await leave();

  // "unauthorized": signed out, told so, and uploads are no longer offered.
  await ctl('usage', { status: 401, code: 'unauthorized' });
  await enter();
  await host.waitFor(() => toasts.includes('登录已过期，请重新登录'), 5000);
  check(!hidden('login') && hidden('me') && hidden('step2'), 'sign-in card');
  check(session === '' && localStorage.getItem('ox_email') === null, 'keys removed');
  await host.waitFor(async () => (await window.orlinex.invoke('load_session', {})) === null, 5000);
  await leave();
  check($('acct').textContent === '登录 / 云图床', 'label signed out');
  check([...$('rows').rows].every((tr) => tr.cells[7].textContent === '登录后'), 'cloud cells back to 登录后');
  return toasts;
}
