// Measures the bridge in the real window: a 5 MB file from the page to the
// host and back. Run it with
//   build/orlinex-scenario --data-dir /tmp/bridge-bench bench/bridge_roundtrip.js
// ORLINEX_TEST_FILES must name the end-to-end image folder (build/e2e-files).
async (host) => {
  const files = await host.env('ORLINEX_TEST_FILES');
  const noise = Uint8Array.from(atob(await host.readFile(files + '/noise.png')), (c) => c.charCodeAt(0));
  const invoke = window.orlinex.invoke;
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = async (fn, runs = 7) => {
    const out = [];
    for (let i = 0; i < runs; i++) { const t = performance.now(); await fn(); out.push(performance.now() - t); }
    return Math.round(median(out));
  };
  const garbage = noise.slice(); garbage[0] = 0;  // not an image: the host answers at once
  const asArray = Array.from(garbage);
  return {
    bytes: noise.length,
    // Page to host only: the call fails as soon as the format is unknown.
    in_raw_ms: await time(() => invoke('compress_image', { data: garbage }).catch(() => {})),
    in_json_array_ms: await time(() => invoke('compress_image', { data: asArray }).catch(() => {}), 3),
    // Page to host and a ~5 MB WebP back, including the lossless encode itself.
    round_trip_lossless_ms: await time(() => invoke('compress_image', { data: noise, lossless: true }), 3),
    refusal_ms: await time(() => invoke('nope', {}).catch(() => {})),
  };
}
