// A 3840 × 2160 screenshot pasted: the window keeps answering while the image
// is made into a PNG (clicks on the account label are handled within 100 ms,
// timed in the page from the moment the click is sent), and the pasted image
// then compresses at its full size.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const records = () => JSON.parse(localStorage.getItem('ox_history_v1') || '[]');
  await host.spawn(['xclip', '-selection', 'clipboard', '-t', 'image/png', '-i', files + '/screenshot4k.png']);
  await host.waitFor(async () => {
    const t = await host.run(['xclip', '-o', '-selection', 'clipboard', '-t', 'TARGETS']);
    return t.status === 0 && t.stdout.split('\n').includes('image/png');
  }, 10000);

  // Every click on the label, when the page handled it.
  const handled = [];
  $('acct').addEventListener('click', () => handled.push(performance.now()));
  let arrived = null;
  window.addEventListener('orlinex-files', () => { arrived = performance.now(); });
  // The pointer rests on the label (two clicks: there and back again), so a
  // probe is one button press sent from outside the window.
  await host.parkedClick('#acct');
  await host.click('#acct');
  await host.waitFor(() => handled.length === 2, 5000);
  const probe = async () => {
    const seen = handled.length;
    const sent = performance.now();
    await host.spawn(['xdotool', 'click', '1']);
    await host.waitFor(() => handled.length > seen, 5000);
    return { sent, latency: handled[seen] - sent };
  };
  const idle = [];
  for (let i = 0; i < 3; i++) idle.push((await probe()).latency);

  // The focus is on the label, not in a text field: Ctrl+V brings the image in.
  await host.key('ctrl+v');
  const busy = [];
  while (arrived === null) {
    const p = await probe();
    if (arrived === null || p.sent < arrived) busy.push(p.latency);
    await new Promise((r) => setTimeout(r, 50));
    check(busy.length < 400, 'the pasted image never arrived');
  }
  const slowest = Math.max(...busy);
  check(busy.length >= 2, 'clicks while the paste was on its way: ' + busy.length);
  check(slowest <= 100, 'a click waited ' + Math.round(slowest) + ' ms while the paste was made: ' +
    busy.map(Math.round));

  await host.waitFor(() => records().length === 1, 60000);
  const [r] = records();
  check(/^粘贴图片-\d{8}-\d{6}\.webp$/.test(r.name), 'pasted name: ' + r.name);
  check(r.w === 3840 && r.h === 2160, 'the pasted image: ' + r.w + 'x' + r.h);
  return { idle: idle.map(Math.round), busy: busy.map(Math.round), slowest: Math.round(slowest) };
}
