// A 3840 × 2160 screenshot pasted: the window keeps answering while the image
// comes in (clicks on the account label, made every few tens of ms by a program
// outside the window, are handled within 100 ms of the click by the event's
// own time stamp), and the pasted image then compresses at its full size.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const records = () => JSON.parse(localStorage.getItem('ox_history_v1') || '[]');
  await host.spawn(['xclip', '-selection', 'clipboard', '-t', 'image/png', '-i', files + '/screenshot4k.png']);
  await host.waitFor(async () => {
    const t = await host.run(['xclip', '-o', '-selection', 'clipboard', '-t', 'TARGETS']);
    return t.status === 0 && t.stdout.split('\n').includes('image/png');
  }, 10000);

  // Every click on the label: when the page handled it, and how long after
  // the click happened (the event's own time stamp).
  const clicks = [];
  $('acct').addEventListener('click', (e) => {
    const now = performance.now();
    clicks.push({ at: now, latency: now - e.timeStamp });
  });
  let arrived = null;
  window.addEventListener('orlinex-files', () => { arrived = performance.now(); });
  // The pointer rests on the label (two clicks: there and back again); then a
  // program of its own clicks it every few tens of ms, from outside the window's
  // process, until told to stop.
  await host.parkedClick('#acct');
  await host.click('#acct');
  await host.waitFor(() => clicks.length === 2, 5000);
  const stop = work + '/stop-clicking';
  await host.spawn(['sh', '-c', 'while [ ! -e "$0" ]; do xdotool click 1; sleep 0.03; done', stop]);
  await host.waitFor(() => clicks.length >= 5, 10000);
  const idle = clicks.slice(2).map((c) => c.latency);

  // The focus is on the label, not in a text field: Ctrl+V brings the image in.
  const pasted = performance.now();
  await host.key('ctrl+v');
  await host.waitFor(() => arrived !== null, 60000);
  await host.waitFor(() => clicks.some((c) => c.at > arrived), 10000);
  await host.writeFile(stop, '');
  const busy = clicks.filter((c) => c.at > pasted && c.at - c.latency < arrived).map((c) => c.latency);
  const slowest = busy.length > 0 ? Math.max(...busy) : 0;
  // A paste that arrives sooner than the next click cannot have held a click
  // up for longer than it took itself.
  // The clicker may fall between a short paste's start and end: the first
  // click after it then shows that nothing is left waiting.
  const after = clicks.find((c) => c.at > arrived);
  check(busy.length >= 1 || after.latency <= 100,
    'no click while the paste was on its way (' + Math.round(arrived - pasted) + ' ms), and the next one waited ' +
    Math.round(after.latency) + ' ms');
  check(slowest <= 100, 'a click waited ' + Math.round(slowest) + ' ms while the paste was made: ' +
    busy.map(Math.round) + ' (idle: ' + idle.map(Math.round) + ')');

  await host.waitFor(() => records().length === 1, 60000);
  const [r] = records();
  check(/^粘贴图片-\d{8}-\d{6}\.webp$/.test(r.name), 'pasted name: ' + r.name);
  check(r.w === 3840 && r.h === 2160, 'the pasted image: ' + r.w + 'x' + r.h);
  return { idle: idle.map(Math.round), busy: busy.map(Math.round), slowest: Math.round(slowest), pasteMs: Math.round(arrived - pasted) };
}
