// Without a secret store a sign-in works for the run, the page says once that
// it will not be remembered, and the token is written nowhere.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const toasts = [];
  new MutationObserver(() => toasts.push($('toast').textContent)).observe($('toast'), { childList: true });
  const refused = await window.orlinex.invoke('load_session', {}).then(() => 'answered', (e) => e);
  check(refused.startsWith('the system keyring is not available'), 'a secret store answered: ' + refused);

  await click('#acct');
  await click('#email');
  await host.type('nokeyring@example.com');
  await click('#sendCode');
  await host.waitFor(() => $('token').value !== '', 10000);
  await click('#doLogin');
  await host.waitFor(() => toasts.includes('登录成功'), 10000);
  await host.waitFor(() => toasts.some((t) => t.includes('钥匙串')), 6000);
  check(session.startsWith('sess_'), 'signed in for this run');
  await host.waitFor(() => $('mePlan').textContent === 'FREE 档', 10000);

  // A second sign-in in the same run does not repeat the notice.
  await click('#logout');
  await click('#sendCode');
  await host.waitFor(() => $('token').value !== '', 10000);
  toasts.length = 0;
  await click('#doLogin');
  await host.waitFor(() => toasts.includes('登录成功'), 10000);
  await new Promise((r) => setTimeout(r, 3000));
  check(!toasts.some((t) => t.includes('钥匙串')), 'notice shown twice');
  check(localStorage.getItem('ox_session') === null, 'token in web storage');
  const found = await host.grepDir((await host.window()).dataDir, session);
  check(found.length === 0, 'token found in ' + found.join());
  return toasts;
}
