// Failures of the two sign-in requests are shown in the card's message line:
// the service's error code, or "HTTP <status>" for a body that is not JSON.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const { ctl } = host.cloud;
  const fill = async (id, text) => { await click('#' + id); await host.key('ctrl+a'); await host.key('BackSpace'); if (text) await host.type(text); };
  const msg = () => $('loginMsg').textContent;
  const hidden = (id) => $(id).classList.contains('hidden');
  const waitMsg = async (text) => {
    await host.waitFor(() => msg() === text, 10000).catch(() => { throw new Error('loginMsg: ' + msg()); });
  };

  await click('#acct');
  await fill('email', 'fail@example.com');

  await ctl('magic_link', { status: 429, code: 'rate_limited' });
  await click('#sendCode');
  await waitMsg('发送失败：rate_limited');
  check(hidden('step2') && !$('sendCode').disabled, 'nothing else changed');

  await ctl('magic_link', { non_json: true, status: 500 });
  await click('#sendCode');
  await waitMsg('发送失败：HTTP 500');

  // A successful send leaves the old message; only a sign-in clears it.
  await ctl('magic_link', { dev_link: false });
  await click('#sendCode');
  await host.waitFor(() => !hidden('step2'), 10000);
  check(msg() === '发送失败：HTTP 500', 'message kept after a successful send');

  await fill('token', 'not-a-code');
  await click('#doLogin');
  await waitMsg('登录失败：invalid_token（登录码可能过期，请重发）');
  check(!$('doLogin').disabled && !hidden('step2') && localStorage.getItem('ox_session') === null, 'still signed out');

  await ctl('session', { non_json: true, status: 500 });
  await click('#doLogin');
  await waitMsg('登录失败：HTTP 500（登录码可能过期，请重发）');

  await ctl('session', { status: 503, code: '' });
  await click('#doLogin');
  await waitMsg('登录失败：HTTP 503（登录码可能过期，请重发）');
  return msg();
}
