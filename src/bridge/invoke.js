// Defines window.orlinex.invoke(command, args) before any script of the page runs.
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

  // Files dropped on the window reach the page through the host, which calls
  // drag() with the pointer position; the page then sees its ordinary drag
  // events, at the element under the pointer, with real File objects. Files
  // that arrive without a place (opened with the program, pasted) come as
  // kind 'open': an 'orlinex-files' event on the window whose detail is the
  // same kind of DataTransfer.
  let dragTarget = null;
  // What the host said about each delivery, by its DataTransfer: every file in
  // order (those it could not read as stand-ins whose reading fails with the
  // reason), how many non-images a folder held, and the cap when it was hit.
  const deliveries = new WeakMap();
  function fire(type, target, x, y, dataTransfer) {
    target.dispatchEvent(new DragEvent(type, {
      bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer,
    }));
  }
  function unreadable(name, reason) {
    return Object.freeze({ name, type: '', size: 0, arrayBuffer: () => Promise.reject(reason) });
  }
  async function collect(files, note) {
    const dataTransfer = new DataTransfer();
    const ordered = [];
    for (const file of files || []) {
      if (typeof file.problem === 'string') { ordered.push(unreadable(file.name, file.problem)); continue; }
      try {
        const blob = await (await fetch(file.url)).blob();
        const made = new File([blob], file.name, { type: file.type });
        dataTransfer.items.add(made);
        ordered.push(made);
      } catch (e) {
        ordered.push(unreadable(file.name, '\u65e0\u6cd5\u8bfb\u53d6'));
      }
    }
    const n = (v) => (typeof v === 'number' && v > 0 ? v : 0);
    deliveries.set(dataTransfer, { files: ordered, skipped: n(note && note.skipped), cap: n(note && note.cap) });
    return dataTransfer;
  }
  async function drag(kind, x, y, files, note) {
    if (kind === 'leave') {
      if (dragTarget) fire('dragleave', dragTarget, x, y, new DataTransfer());
      dragTarget = null;
      return;
    }
    if (kind === 'open') {
      window.dispatchEvent(new CustomEvent('orlinex-files', { detail: await collect(files, note) }));
      return;
    }
    const target = document.elementFromPoint(x, y) || document.documentElement;
    if (kind === 'over') {
      if (target !== dragTarget) {
        if (dragTarget) fire('dragleave', dragTarget, x, y, new DataTransfer());
        fire('dragenter', target, x, y, new DataTransfer());
        dragTarget = target;
      }
      fire('dragover', target, x, y, new DataTransfer());
      return;
    }
    if (kind === 'drop') {
      const dataTransfer = await collect(files, note);
      dragTarget = null;
      fire('drop', target, x, y, dataTransfer);
    }
  }
  // The host's account of a delivery, or null for a DataTransfer it did not make.
  function received(dataTransfer) {
    const d = deliveries.get(dataTransfer);
    return d ? { files: d.files.slice(), skipped: d.skipped, cap: d.cap } : null;
  }

  Object.defineProperty(window, '@GLOBAL@', {
    value: Object.freeze({ invoke, drag, received }),
    writable: false, enumerable: false, configurable: false,
  });
})();
