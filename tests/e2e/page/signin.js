// Signing in with a code from the e-mail (the whole link pasted, then a bare
// code), with a development link that fills the code in, addresses refused
// before any request, signing out, and an empty code field.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const { ctl, requests } = host.cloud;
  const CLOUD = 'http://127.0.0.1:18765';
  const toasts = [];
  new MutationObserver(() => toasts.push($('toast').textContent)).observe($('toast'), { childList: true });
  const disabledSeen = { sendCode: [], doLogin: [] };
  for (const id of Object.keys(disabledSeen)) {
    new MutationObserver(() => disabledSeen[id].push($(id).disabled)).observe($(id), { attributes: true, attributeFilter: ['disabled'] });
  }
  const fill = async (id, text) => { await click('#' + id); await host.key('ctrl+a'); await host.key('BackSpace'); if (text) await host.type(text); };
  const hidden = (id) => $(id).classList.contains('hidden');

  // Signed out, the account view sends nothing; nothing was sent at start.
  await click('#acct');
  check(!hidden('login') && hidden('me') && hidden('step2'), 'sign-in card');
  check((await requests()).length === 0, 'no request at start or on entering the view signed out');

  // Addresses that do not look like addresses are refused on the page.
  for (const bad of ['user@example', 'us@er@example.com', 'user name@example.com']) {
    toasts.length = 0;
    await fill('email', bad);
    await click('#sendCode');
    check(toasts.join() === '邮箱格式不对', bad + ': ' + toasts);
  }
  check((await requests()).length === 0, 'no request for a refused address');

  // The code comes by e-mail: the link a user would get.
  const mailed = await (await fetch(CLOUD + '/v1/auth/magic-link', { method: 'POST', body: JSON.stringify({ email: 'user@example.com' }) })).json();
  const link = mailed.dev_link;
  const code = new URL(link).searchParams.get('token');
  await ctl('clear_requests');
  await ctl('magic_link', { dev_link: false });
  await fill('email', '  user@example.com  ');
  await click('#sendCode');
  await host.waitFor(() => $('sentTip').textContent !== '', 10000);
  check($('sentTip').textContent === '登录码已发到 user@example.com，打开邮件，复制链接里 token= 后面的内容粘到下方。', $('sentTip').textContent);
  check(!hidden('step2') && $('token').value === '', 'step 2 shown, empty');
  check(disabledSeen.sendCode.join() === 'true,false', 'send button disabled while pending: ' + disabledSeen.sendCode);
  let sent = await requests();
  check(sent.length === 1 && sent[0].path === '/v1/auth/magic-link' && sent[0].body === '{"email":"user@example.com"}', 'magic-link request ' + JSON.stringify(sent));

  await fill('token', link + '&utm=mail');
  toasts.length = 0;
  await click('#doLogin');
  await host.waitFor(() => toasts.includes('登录成功'), 10000);
  sent = await requests();
  check(sent[1].path === '/v1/auth/session' && sent[1].body === JSON.stringify({ token: code }), 'code taken out of the link: ' + sent[1].body);
  check(disabledSeen.doLogin.join() === 'true,false', 'login button disabled while pending');
  check(session.startsWith('sess_') && localStorage.getItem('ox_email') === 'user@example.com', 'signed in');
  // The token is kept by the secret store, never in web storage.
  check(localStorage.getItem('ox_session') === null, 'no token in web storage');
  await host.waitFor(async () => (await window.orlinex.invoke('load_session', {})) === session, 5000);
  check(hidden('login') && !hidden('me') && hidden('step2') && $('token').value === '' && $('loginMsg').textContent === '', 'signed-in view');
  check($('meEmail').textContent === 'user@example.com' && $('acct').textContent === '← 返回压缩', 'address shown');
  await host.waitFor(() => $('mePlan').textContent === 'FREE 档', 5000);
  check($('quotaText').textContent === '已用 0 / 50 张' && $('quotaBar').style.width === '0%', 'usage shown');
  const usage = (await requests()).find((r) => r.path === '/v1/usage');
  check(usage.headers.some(([k, v]) => k.toLowerCase() === 'authorization' && v === 'Bearer ' + session), 'usage sent with the token');

  // Signing out sends nothing and shows no toast; the address stays typed.
  await ctl('clear_requests');
  toasts.length = 0;
  await click('#logout');
  check(!hidden('login') && hidden('me') && hidden('step2'), 'sign-in card back');
  check(session === '' && localStorage.getItem('ox_session') === null && localStorage.getItem('ox_email') === null, 'keys removed');
  await host.waitFor(async () => (await window.orlinex.invoke('load_session', {})) === null, 5000);
  check($('email').value === 'user@example.com', 'address kept');
  await new Promise((r) => setTimeout(r, 300));
  check(toasts.length === 0 && (await requests()).length === 0, 'no toast, no request');

  // A bare code, pasted as it stands.
  await click('#sendCode');
  await host.waitFor(() => !hidden('step2'), 10000);
  await fill('token', ' ' + code + ' ');
  await click('#doLogin');
  await host.waitFor(() => toasts.includes('登录成功'), 10000);
  check((await requests()).find((r) => r.path === '/v1/auth/session').body === JSON.stringify({ token: code }), 'bare code');

  // A field of spaces only: no request.
  await click('#logout');
  await click('#sendCode');
  await host.waitFor(() => !hidden('step2'), 10000);
  await ctl('clear_requests');
  await fill('token', '   ');
  toasts.length = 0;
  await click('#doLogin');
  check(toasts.join() === '请粘贴登录码', 'empty code: ' + toasts);
  check((await requests()).length === 0, 'no request for an empty code');

  // Development mode: the link comes back and fills the code in.
  await ctl('magic_link', {});
  await click('#sendCode');
  await host.waitFor(() => $('sentTip').textContent === '开发模式：已自动填入登录码，点登录即可。', 10000);
  check($('token').value.length > 10, 'code filled in');
  const filled = $('token').value;
  await click('#doLogin');
  await host.waitFor(() => hidden('login'), 10000);
  check((await requests()).find((r) => r.path === '/v1/auth/session').body === JSON.stringify({ token: filled }), 'filled code used');
  await click('#acct');
  check($('acct').textContent === '账户 · user@example.com', 'label after signing in');
  return toasts;
}
