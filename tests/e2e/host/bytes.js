// Files cross the bridge as raw bytes both ways, and as JSON arrays of numbers.
async (host) => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const invoke = window.orlinex.invoke;
  const files = await host.env('ORLINEX_TEST_FILES');
  const noise = Uint8Array.from(atob(await host.readFile(files + '/noise.png')), (c) => c.charCodeAt(0));
  check(noise.length > 4_000_000, 'noise.png is ' + noise.length + ' bytes');

  // A large lossless result comes back as bytes of the stated size.
  let t0 = performance.now();
  const result = await invoke('compress_image', { data: noise, lossless: true });
  const roundTrip = performance.now() - t0;
  check(Object.keys(result).join() === 'bytes,width,height,original_size,optimized_size', 'member order');
  check(result.bytes instanceof Uint8Array, 'bytes arrive as a Uint8Array');
  check(result.bytes.length === result.optimized_size, 'optimized_size matches');
  check(result.original_size === noise.length, 'original_size matches');
  check(String.fromCharCode(...result.bytes.subarray(0, 4)) === 'RIFF', 'a RIFF file');

  // The same file as a plain array of numbers still decodes.
  const asArray = Array.from(noise);
  t0 = performance.now();
  const again = await invoke('compress_image', { data: asArray, lossless: true });
  const arrayTrip = performance.now() - t0;
  check(again.optimized_size === result.optimized_size, 'same result from a JSON array');

  // A bad element anywhere refuses the whole call.
  asArray[asArray.length - 1] = 256;
  const refused = await invoke('compress_image', { data: asArray }).then(() => 'resolved', (e) => e);
  check(refused.startsWith('invalid args `data` for command `compress_image`: invalid value: integer `256`'), refused);
  return { bytes: noise.length, webp: result.optimized_size, roundTripMs: Math.round(roundTrip), arrayMs: Math.round(arrayTrip) };
}
