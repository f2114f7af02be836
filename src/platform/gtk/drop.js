// The window's drop workaround, as the members it adds to window.orlinex.
// WebKitGTK does not hand files dragged from a GTK source to the page, so the
// window takes the drop itself and calls drag() with the pointer position;
// the page then sees its ordinary drag events, at the element under the
// pointer, with real File objects (fetched from the host by one-use URLs).
(() => {
  let dragTarget = null;
  function fire(type, target, x, y, dataTransfer) {
    target.dispatchEvent(new DragEvent(type, {
      bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer,
    }));
  }
  async function drag(kind, x, y, files) {
    if (kind === 'leave') {
      if (dragTarget) fire('dragleave', dragTarget, x, y, new DataTransfer());
      dragTarget = null;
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
      const dataTransfer = new DataTransfer();
      for (const file of files || []) {
        try {
          const blob = await (await fetch(file.url)).blob();
          dataTransfer.items.add(new File([blob], file.name, { type: file.type }));
        } catch (e) {
          // A file that cannot be read is left out, as a browser leaves out a folder.
        }
      }
      dragTarget = null;
      fire('drop', target, x, y, dataTransfer);
    }
  }

  return { drag };
})()
