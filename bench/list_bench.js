// List benchmarks in the real window, chosen by ORLINEX_BENCH_MODE, on the
// files named (one path a line) in ORLINEX_BENCH_FILES:
//   list        pick all files at once; milliseconds from the page receiving
//               them to the last record
//   single      pick each file alone, three times; median milliseconds from
//               the page receiving it to its record
//   memory      wait idle, pick all files, wait for the last record, wait
//               again (bench/list_bench.sh samples the web process meanwhile)
//   responsive  pick the files (two large ones), then click the account label
//               ten times while they compress; milliseconds from each click to
//               the first frame drawn after the view switched
// Run it through bench/list_bench.sh, which also times cwebp on the same files.
async (host) => {
  const mode = (await host.env('ORLINEX_BENCH_MODE')) || 'list';
  const paths = ((await host.env('ORLINEX_BENCH_FILES')) || '').split('\n').filter(Boolean);
  const $ = (id) => document.getElementById(id);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const idle = () => typeof lists === 'undefined' || lists.size === 0;
  // The moment the page receives a pick: the host's hand-over of handles, or
  // (where the web view hands over File objects) the input's change event.
  let received = 0;
  window.addEventListener('orlinex-files', () => { received = performance.now(); }, true);
  $('file').addEventListener('change', () => { received = performance.now(); }, true);

  const pick = async (files) => {
    const before = history.length;
    received = 0;
    await host.chooseFiles(files);
    await host.click('header h1');
    await host.click('#drop label');
    await host.waitFor(() => history.length >= before + files.length && idle(), 600000);
    return performance.now() - received;
  };

  if (mode === 'list') {
    await pause(1000);
    return { files: paths.length, ms: Math.round(await pick(paths)) };
  }
  if (mode === 'single') {
    const out = {};
    for (const p of paths) {
      const runs = [];
      for (let i = 0; i < 3; i++) runs.push(await pick([p]));
      out[p.split('/').pop()] = Math.round(median(runs));
    }
    return out;
  }
  if (mode === 'memory') {
    await pause(5000);
    await host.writeFile((await host.window()).dataDir + '/idle-mark', '');
    await pause(500);
    const ms = await pick(paths);
    await pause(3000);
    return { files: paths.length, ms: Math.round(ms) };
  }
  if (mode === 'responsive') {
    await host.chooseFiles(paths);
    await host.click('header h1');
    await host.click('#drop label');
    await host.waitFor(() => received > 0, 10000);
    const latencies = [];
    for (let i = 0; i < 10 && !idle(); i++) {
      const shown = $('account').classList.contains('hidden');
      let down = 0;
      const onDown = (e) => { down = e.timeStamp; };
      $('acct').addEventListener('mousedown', onDown, { once: true });
      const started = performance.now();
      const clicked = host.click('#acct');
      await host.waitFor(() => $('account').classList.contains('hidden') !== shown, 10000);
      await new Promise((r) => requestAnimationFrame(() => r()));
      latencies.push(performance.now() - (down || started));
      await clicked;
      await pause(100);
    }
    const stillRunning = !idle();
    await host.waitFor(idle, 600000);
    return { clicks: latencies.length, median_ms: Math.round(median(latencies)), max_ms: Math.round(Math.max(...latencies)), all: latencies.map(Math.round), compressing_throughout: stillRunning };
  }
  throw new Error('unknown mode ' + mode);
}
