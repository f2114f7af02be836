// The window's hand-over of files, as the members it adds to window.orlinex.
// WebKitGTK does not hand files dragged from a GTK source to the page, so the
// window takes the drop itself and calls drag() with the pointer position;
// the page then sees its ordinary drag events, at the element under the
// pointer. Every file stays with the host, on disk or (a pasted image) in
// memory: the page gets each as a {handle, name, type, size} and passes the
// handle to the commands in place of the bytes.
// Files that arrive without a place (opened with the program, pasted) come as
// kind 'open': an 'orlinex-files' event on the window whose detail is the same
// kind of DataTransfer. The page's modules may still be running when the host
// sees the page loaded, so those events wait until the page says it listens.
(() => {
  let dragTarget = null;
  let pageListens = false;
  const waiting = [];
  function handOver(dataTransfer) {
    window.dispatchEvent(new CustomEvent('orlinex-files', { detail: dataTransfer }));
  }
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
  function collect(files, note) {
    const dataTransfer = new DataTransfer();
    const ordered = [];
    for (const file of files || []) {
      if (typeof file.handle === 'string') {
        ordered.push(Object.freeze({ handle: file.handle, name: file.name, type: file.type, size: file.size }));
      } else {
        ordered.push(unreadable(file.name, file.problem));
      }
    }
    const n = (v) => (typeof v === 'number' && v > 0 ? v : 0);
    deliveries.set(dataTransfer, { files: ordered, skipped: n(note && note.skipped), cap: n(note && note.cap) });
    return dataTransfer;
  }
  function drag(kind, x, y, files, note) {
    if (kind === 'leave') {
      if (dragTarget) fire('dragleave', dragTarget, x, y, new DataTransfer());
      dragTarget = null;
      return;
    }
    if (kind === 'open') {
      const dataTransfer = collect(files, note);
      if (pageListens) handOver(dataTransfer);
      else waiting.push(dataTransfer);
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
      const dataTransfer = collect(files, note);
      dragTarget = null;
      fire('drop', target, x, y, dataTransfer);
    }
  }
  // The host's account of a delivery, or null for a DataTransfer it did not make.
  function received(dataTransfer) {
    const d = deliveries.get(dataTransfer);
    return d ? { files: d.files.slice(), skipped: d.skipped, cap: d.cap } : null;
  }

  // Called by the page once its 'orlinex-files' listener is in place.
  function listening() {
    pageListens = true;
    for (const dataTransfer of waiting.splice(0)) handOver(dataTransfer);
  }

  return { drag, received, listening };
})()
