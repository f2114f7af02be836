// Frame times of the compare view while its split is dragged with the real
// pointer, on a large result (8000 × 8000 by default):
//   ORLINEX_BENCH_IMAGE=/path/to/8000x8000.jpg build/orlinex-scenario --data-dir /tmp/b bench/compare_drag.js
// The image is compressed through the page, its compare view opened and both
// pictures decoded; then the split is dragged across and back in 120 pointer
// motions 16 ms apart while every animation frame's timestamp is recorded.
// The result gives the intervals between frames (median, 95th percentile,
// worst) in fit mode and at 1:1.
async (host) => {
  const { check, $ } = host;
  const image = await host.env('ORLINEX_BENCH_IMAGE');
  check(image, 'ORLINEX_BENCH_IMAGE names the image');
  await host.click('header h1');
  await host.chooseFiles([image]);
  await host.click('#drop label');
  await host.waitFor(() => document.querySelector('#rows td.name button'), 600000);
  await host.click('#rows td.name button');
  await host.waitFor(() => !$('compare').hidden, 10000);
  await Promise.all([$('cmpBefore').decode(), $('cmpAfter').decode()]);
  await new Promise((r) => setTimeout(r, 1000));

  const measure = async () => {
    const r = $('cmpStage').getBoundingClientRect();
    const y = r.top + r.height / 2;
    const points = [];
    for (let i = 0; i <= 60; i++) points.push({ x: r.left + r.width * (0.5 - 0.4 * Math.sin(Math.PI * i / 60)), y });
    points[0].x = $('cmpHandle').getBoundingClientRect().left + 12;
    const stamps = [];
    let moves = 0;
    const count = () => { moves++; };
    $('cmpStage').addEventListener('pointermove', count);
    let on = true;
    const tick = (t) => { stamps.push(t); if (on) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    await host.drag(points.concat(points.slice(1).reverse()), 16);
    on = false;
    $('cmpStage').removeEventListener('pointermove', count);
    const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
    const at = (q) => Math.round(gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))] * 10) / 10;
    return { frames: stamps.length, pointerMoves: moves, medianMs: at(0.5), p95Ms: at(0.95), worstMs: at(1) };
  };
  const fit = await measure();
  await host.click('#cmpActual');
  await new Promise((r) => setTimeout(r, 1000));
  const actual = await measure();
  return { size: history[0].w + 'x' + history[0].h, fit, actual };
}
