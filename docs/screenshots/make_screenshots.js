// Makes the two README screenshots: the compression view with a few rows of
// history (one of them uploaded), and the signed-in account view. Run it with
// the fake cloud service, a Secret Service for the session token and the test
// images (run_scenarios.py --cloud --keyring --files build/e2e-files); it
// writes compress.png and account.png into $ORLINEX_SCREENSHOT_DIR.
async (host) => {
  const $ = (id) => document.getElementById(id);
  const CLOUD = 'http://127.0.0.1:18765';
  const EMAIL = 'you@example.com';
  const ctl = (name, body = {}) => fetch(CLOUD + '/_control/' + name, { method: 'POST', body: JSON.stringify(body) });
  // The pointer is parked on the title first: a second click at the very same
  // spot would wait for a pointer motion that never comes.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const out = (await host.env('ORLINEX_SCREENSHOT_DIR')) || work;
  const toasts = [];
  new MutationObserver(() => toasts.push($('toast').textContent)).observe($('toast'), { childList: true });
  // The toast fades after 2200 ms; a screenshot should not catch one.
  const settle = async () => { await host.waitFor(() => getComputedStyle($('toast')).opacity === '0', 5000); };

  // Real images under the names a user's files would have, oldest first.
  const sources = [['large.jpg', 'beach-sunset.jpg'], ['photo.png', 'product-shot.png'],
                   ['anim.gif', 'loading.gif'], ['photo.webp', 'banner.webp'], ['photo.jpg', 'team-photo.jpg']];
  const picked = [];
  for (const [from, to] of sources) {
    await host.writeFile(work + '/' + to, await host.readFile(files + '/' + from));
    picked.push(work + '/' + to);
  }
  await host.chooseFiles(picked);
  await click('#drop label');
  await host.waitFor(() => $('rows').rows.length === sources.length, 120000);

  // Sign in through the page; the fake service's development link fills the code in.
  await ctl('account', { email: EMAIL, plan: 'free', count: 12, quota: 50 });
  await click('#acct');
  await click('#email');
  await host.type(EMAIL);
  await click('#sendCode');
  await host.waitFor(() => $('token').value !== '', 10000);
  await click('#doLogin');
  await host.waitFor(() => toasts.includes('登录成功'), 10000);
  await host.waitFor(() => $('quotaText').textContent.includes('/ 50'), 10000);

  // Back in the compression view, upload the newest source to show a link.
  await click('#acct');
  const newest = $('rows').rows[0];
  await click(newest.cells[7].querySelector('button'));
  await host.waitFor(() => toasts.includes('已上传云图床'), 15000);
  await settle();
  await host.click('header h1');
  await host.screenshot(out + '/compress.png');

  await click('#acct');
  await host.waitFor(() => $('quotaText').textContent.includes('13 / 50'), 10000);
  await settle();
  await host.click('header h1');
  await host.screenshot(out + '/account.png');
  return { rows: $('rows').rows.length, quota: $('quotaText').textContent };
}
