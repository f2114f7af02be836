// Intake: the files the user hands over, by the chooser, a drop on the page,
// or through the host (a drop the window took, a folder, "Open With", a
// paste), all passed on to the list runner in the order they came.
import { compressFiles } from './runner.js';
import { $, currentView, toast, toggleView } from './view.js';

// The one toast about what a drop or an opened folder left out, or ''.
export function intakeNoteText(skipped, cap) {
  const parts = [];
  if (skipped > 0) parts.push('已跳过 ' + skipped + ' 个非图片文件');
  if (cap > 0) parts.push('一次最多添加 ' + cap + ' 个文件，其余未添加');
  return parts.join('；');
}

// Every file the host brings in arrives here, as a DataTransfer, in order.
function receiveFiles(dataTransfer) {
  const got = window.orlinex.received(dataTransfer);
  const files = got ? got.files : Array.from(dataTransfer ? dataTransfer.files : []);
  if (got) {
    const note = intakeNoteText(got.skipped, got.cap);
    if (note) toast(note);
  }
  if (files.length === 0) return;
  if (currentView() === 'account') toggleView();
  compressFiles(files);
}

// The same chooser as the "点击选择" label: the drop zone (Enter, Space, a
// click or a screen reader's press) and Ctrl+O, which the window forwards as
// the "orlinex-open-files" event. Results appear in the compression view.
function openFileChooser() {
  const inAccount = currentView() === 'account';
  if (inAccount) toggleView();
  if (inAccount || document.activeElement === document.body) $('drop').focus();
  $('file').click();
}

function onDropZoneKey(e) {
  if (e.target !== e.currentTarget || e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();  // no page scroll on Space
  if (!e.repeat) openFileChooser();
}

function onDropZoneClick(e) {
  // The label opens the chooser by itself, and so does the input's own click.
  if (e.target.closest('label')) return;
  openFileChooser();
}

// The chooser, Ctrl+O and the drop zone's keys and clicks.
export function initChooser() {
  document.addEventListener('orlinex-open-files', openFileChooser);
  $('drop').addEventListener('keydown', onDropZoneKey);
  $('drop').addEventListener('click', onDropZoneClick);
}

// Files the host hands over without a place.
export function initHandOver() {
  window.addEventListener('orlinex-files', (e) => receiveFiles(e.detail));
  window.orlinex.listening();
}

// The file input and drops on the page.
export function initDrops() {
  $('file').addEventListener('change', () => {
    const input = $('file');
    const files = Array.from(input.files);
    // Emptied at once, so that picking the same file again is a new choice.
    input.value = '';
    compressFiles(files);
  });
  const drop = $('drop');
  for (const type of ['dragenter', 'dragover']) {
    drop.addEventListener(type, (e) => { e.preventDefault(); drop.classList.add('over'); });
  }
  for (const type of ['dragleave', 'drop']) {
    drop.addEventListener(type, (e) => { e.preventDefault(); drop.classList.remove('over'); });
  }
  drop.addEventListener('drop', (e) => receiveFiles(e.dataTransfer));
  // A drop anywhere else must not make the web view open the file.
  for (const type of ['dragover', 'drop']) document.addEventListener(type, (e) => e.preventDefault());
}
