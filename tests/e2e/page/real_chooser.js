// The toolkit's own file chooser, not the harness's stand-in: the drop zone
// opens it, a path typed into its location field and Enter pick that file,
// which the page receives from the host as a handle and compresses.
async (host) => {
  const { check } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  let received = [];
  window.addEventListener('orlinex-files', (e) => {
    const got = window.orlinex.received(e.detail);
    received = received.concat(got ? got.files : []);
  }, true);

  // The page holds the focus first, so that losing it below means the
  // dialog has taken it.
  await host.click('header h1');
  await host.waitFor(() => document.hasFocus(), 15000);
  await host.click('#drop label');
  // The dialog is a window of its own, which takes the keyboard once it is
  // mapped; keys typed before that would go to the page.
  await host.waitFor(() => !document.hasFocus(), 15000);
  await pause(300);
  await host.key('ctrl+l');
  await pause(300);
  await host.type(files + '/photo.jpg');
  await pause(300);
  await host.key('Return');
  await host.waitFor(() => history.length === 1 && lists.size === 0, 30000);
  check(received.length === 1 && typeof received[0].handle === 'string' && received[0].name === 'photo.jpg', 'the pick arrives as a handle: ' + JSON.stringify(received));
  check(history[0].name === 'photo.webp' && history[0].w === 640 && history[0].h === 480, 'its record: ' + JSON.stringify(history[0]));
  return { record: history[0].name };
}
