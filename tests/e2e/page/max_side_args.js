// compress_image's max_side through the real bridge: its refusals, no change
// for an image within the limit, and the 8000-pixel rule on the output size.
async (host) => {
  const { check } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const bytesOf = async (name) => Uint8Array.from(atob(await host.readFile(files + '/' + name)), (c) => c.charCodeAt(0));
  const photo = await bytesOf('photo.jpg');
  const call = (args) => window.orlinex.invoke('compress_image', { data: photo, quality: 82, ...args });
  const refusal = async (args) => {
    try { await call(args); return 'accepted'; } catch (e) { return String(e && e.message !== undefined ? e.message : e); }
  };
  const prefix = 'invalid args `max_side` for command `compress_image`: ';
  const whole = ', expected a whole number of pixels, 0 or more';
  const cases = [
    [{ max_side: '1024' }, prefix + 'invalid type: string "1024", expected a 32-bit float'],
    [{ max_side: true }, prefix + 'invalid type: boolean `true`, expected a 32-bit float'],
    [{ max_side: -1 }, prefix + 'invalid value: `-1`' + whole],
    [{ max_side: 1280.5 }, prefix + 'invalid value: `1280.5`' + whole],
  ];
  for (const [args, expected] of cases) {
    const got = await refusal(args);
    check(got === expected, JSON.stringify(args) + ' gave ' + got);
  }

  // photo.jpg is 640 × 480: any limit from 640 up, like none, leaves it alone.
  const plain = await call({});
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  for (const max_side of [null, 0, 640, 1024]) {
    const r = await call({ max_side });
    check(r.width === 640 && r.height === 480 && same(r.bytes, plain.bytes), 'untouched at ' + max_side);
  }
  const small = await call({ max_side: 320 });
  check(small.width === 320 && small.height === 240, 'resized to 320x240');

  // The 9000-pixel panorama: refused at its own size, accepted resized.
  const pano = await bytesOf('pano.png');
  let without = 'accepted';
  try { await window.orlinex.invoke('compress_image', { data: pano }); } catch (e) { without = String(e.message ?? e); }
  check(without === 'image too large: 9000x300', 'without a limit: ' + without);
  const resized = await window.orlinex.invoke('compress_image', { data: pano, max_side: 2560 });
  check(resized.width === 2560 && resized.height === 85, 'panorama resized: ' + resized.width + 'x' + resized.height);
  return { small: [small.width, small.height], pano: [resized.width, resized.height] };
}
