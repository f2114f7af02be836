// Defines window.orlinex.invoke(command, args) before any script of the page runs,
// beside any members the platform hands in.
// A call travels as one binary POST to the host; Uint8Array and ArrayBuffer
// arguments go as raw bytes beside the JSON of the other arguments. Every call
// settles exactly once: with the command's result, or rejected with a string.
(() => {
  const ENDPOINT = '@ENDPOINT@';
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  function u32(view, offset) { return view.getUint32(offset, true); }

  function encodeCall(command, args) {
    const json = {};
    const binary = [];
    if (args !== null && typeof args === 'object' && !Array.isArray(args)) {
      for (const key of Object.keys(args)) {
        const value = args[key];
        if (value instanceof Uint8Array) binary.push([key, value]);
        else if (value instanceof ArrayBuffer) binary.push([key, new Uint8Array(value)]);
        else json[key] = value;
      }
    }
    const parts = [encoder.encode(String(command)), encoder.encode(JSON.stringify(json))];
    let size = 12;
    for (const p of parts) size += p.length;
    const keys = binary.map(([key]) => encoder.encode(key));
    binary.forEach(([, data], i) => { size += 8 + keys[i].length + data.length; });
    const out = new Uint8Array(size);
    const view = new DataView(out.buffer);
    let at = 0;
    const put = (bytes) => { view.setUint32(at, bytes.length, true); out.set(bytes, at + 4); at += 4 + bytes.length; };
    put(parts[0]);
    put(parts[1]);
    view.setUint32(at, binary.length, true); at += 4;
    binary.forEach(([, data], i) => { put(keys[i]); put(data); });
    return out;
  }

  function decodeReply(buffer) {
    const bytes = new Uint8Array(buffer);
    if (bytes.length === 0) throw 'empty reply from the host';
    if (bytes[0] === 1) throw decoder.decode(bytes.subarray(1));
    const view = new DataView(buffer);
    let at = 1;
    const take = () => { const n = u32(view, at); const b = bytes.subarray(at + 4, at + 4 + n); at += 4 + n; return b; };
    const result = JSON.parse(decoder.decode(take()));
    const count = u32(view, at); at += 4;
    for (let i = 0; i < count; i++) {
      const key = decoder.decode(take());
      result[key] = take().slice();
    }
    return result;
  }

  async function invoke(command, args) {
    let body;
    try {
      body = encodeCall(command, args === undefined ? {} : args);
    } catch (e) {
      throw 'invalid args for command `' + String(command) + '`: ' + String(e && e.message || e);
    }
    let response;
    try {
      response = await fetch(ENDPOINT, { method: 'POST', body });
    } catch (e) {
      throw 'the host did not answer: ' + String(e && e.message || e);
    }
    return decodeReply(await response.arrayBuffer());
  }

  // Members the platform adds for its own use (an expression giving an object).
  const platform = (@PLATFORM@);

  Object.defineProperty(window, '@GLOBAL@', {
    value: Object.freeze(Object.assign({}, platform, { invoke })),
    writable: false, enumerable: false, configurable: false,
  });
})();
