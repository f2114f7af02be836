// Still signed in after a restart: the label shows the address at once and
// nothing goes to the service until the account view is opened.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const { requests } = host.cloud;
  const CLOUD = 'http://127.0.0.1:18765';
  await fetch(CLOUD + '/_control/clear_requests', { method: 'POST', body: '{}' });
  check($('acct').textContent === '账户 · user@example.com', 'label at once: ' + $('acct').textContent);
  await new Promise((r) => setTimeout(r, 500));
  check((await requests()).length === 0, 'nothing sent at start');
  await click('#acct');
  await host.waitFor(() => $('mePlan').textContent === 'FREE 档', 10000);
  check($('meEmail').textContent === 'user@example.com', 'account shown');
  check((await requests()).map((r) => r.path).join() === '/v1/usage', 'one usage request');
  // The token came back from the secret store and is written nowhere under the data folder.
  check(session.startsWith('sess_') && localStorage.getItem('ox_session') === null, 'token from the secret store');
  const found = await host.grepDir((await host.window()).dataDir, session);
  check(found.length === 0, 'token found in ' + found.join());
  return $('quotaText').textContent;
}
