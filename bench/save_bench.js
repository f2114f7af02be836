// Saving's share of a list's time, in the real window: the same list picked
// with "保存到" on "手动下载" and on "选择文件夹…" (a fresh folder each run),
// alternately, after one warm-up run. A run's time is from the page receiving
// the pick to the last record entered, and with a folder to the last result
// saved (the newest record's cell saying so: saves are written in the
// list's order). With a folder, the tail is noted too: from the last record
// entering to its result saved, the time saving adds after the compression
// itself is done (earlier files are written while later ones compress). Files from ORLINEX_BENCH_FILES (one path a line), runs of
// each kind from ORLINEX_BENCH_RUNS, folders below ORLINEX_BENCH_OUT.
// Run it through bench/save_bench.sh.
async (host) => {
  const paths = ((await host.env('ORLINEX_BENCH_FILES')) || '').split('\n').filter(Boolean);
  const runs = Number(await host.env('ORLINEX_BENCH_RUNS')) || 5;
  const outRoot = await host.env('ORLINEX_BENCH_OUT');
  const $ = (id) => document.getElementById(id);
  const select = $('saveTo');
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  let received = 0;
  window.addEventListener('orlinex-files', () => { received = performance.now(); }, true);

  const setMode = async (mode, folder) => {
    if (folder) await host.chooseFolder(folder);
    select.value = folder ? 'choose' : mode;
    select.dispatchEvent(new Event('change'));
    await host.waitFor(() => select.value === mode && (!folder || select.selectedOptions[0].textContent === folder.split('/').pop()), 10000);
    await pause(300);
  };
  // The moment the list is done, noted as the table changes rather than by polling.
  let entered = 0;
  const listDone = (count, saving) => new Promise((resolve) => {
    entered = 0;
    const check = () => {
      if (history.length < count || lists.size > 0) return false;
      if (entered === 0) entered = performance.now();
      const cell = $('rows').rows[0] && $('rows').rows[0].cells[6];
      return !saving || (cell && cell.textContent === '已保存打开所在文件夹');
    };
    const observer = new MutationObserver(() => {
      if (check()) { observer.disconnect(); resolve(performance.now()); }
    });
    observer.observe($('rows'), { childList: true, subtree: true, characterData: true });
  });
  const pick = async (saving) => {
    const done = listDone(history.length + paths.length, saving);
    received = 0;
    await host.chooseFiles(paths);
    await host.click('header h1');
    await host.click('#drop label');
    const end = await done;
    return { ms: Math.round(end - received), tail: Math.round(end - entered) };
  };

  await pause(1000);
  await setMode('manual');
  const warm = (await pick(false)).ms;
  const manual = [], folder = [], tail = [];
  for (let i = 0; i < runs; i++) {
    // Which kind goes first alternates, so that a drift of the machine's load
    // weighs on both.
    for (const kind of i % 2 === 0 ? ['manual', 'folder'] : ['folder', 'manual']) {
      if (kind === 'manual') {
        await setMode('manual');
        manual.push((await pick(false)).ms);
      } else {
        const dir = outRoot + '/run' + i;
        await host.run(['mkdir', '-p', dir]);
        await setMode('folder', dir);
        const run = await pick(true);
        folder.push(run.ms);
        tail.push(run.tail);
        const written = await host.run(['sh', '-c', 'ls "$1" | wc -l', '_', dir]);
        if (Number(written.stdout.trim()) !== paths.length) throw new Error('run ' + i + ' wrote ' + written.stdout);
      }
      await pause(500);
    }
  }
  return { files: paths.length, warm, manual, folder, tail };
}
