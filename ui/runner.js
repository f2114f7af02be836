// The list runner. A list is the files of one pick or drop. Its calls run side
// by side (the host compresses as many at once as it has processors), issued
// largest first; its records enter the history in the list's order, each as
// soon as it and every file before it are done. Files come as host handles
// ({handle, name, type, size}) or, where the web view gave them itself, as
// File objects. A progress strip sums up every list since it last came up.
import { reasonOf } from './format.js';
import { addRecord, records } from './history.js';
import { saveEntered } from './save_to.js';
import { compressSettings } from './settings.js';
import { targetFailureText } from './target.js';
import { $, render, textEl, toast } from './view.js';

export function progressText(done, total) {
  return '正在压缩 ' + done + ' / ' + total;
}

export function summaryText(ok, failed) {
  return '完成：成功 ' + ok + ' 个，失败 ' + failed + ' 个';
}

// How many calls one list keeps issued at a time: one per processor and one
// more, so that no processor waits for the page between two files, while the
// files not yet issued still follow the settings and can be cancelled.
export function issueWindow(processors) {
  const n = Number.isInteger(processors) && processors > 0 ? processors : 2;
  return Math.min(n, 64) + 1;
}

// The order in which a list's files are issued, as indices into the list:
// the largest first, so that the longest call of a list does not start last
// and leave the other processors idle while it ends the list alone; equal
// sizes, and files of no known size (counted as 0), in the list's order.
// Records still enter in the list's order.
export function issueOrder(sizes) {
  const size = (i) => (Number.isFinite(sizes[i]) && sizes[i] > 0 ? sizes[i] : 0);
  return sizes.map((_, i) => i).sort((a, b) => size(b) - size(a) || a - b);
}

// The lists being processed.
export const lists = new Set();
// What the strip sums up: every list since the strip last came up.
let run = { total: 0, done: 0, ok: 0, cancelled: 0, failed: [] };
// A user who turns to another page while lists run stays there.
let pagedDuringRun = false;

export const busy = () => lists.size > 0;

// The pager moved: to a page past the first while lists run, or back.
export function notePaged(awayFromFirst) {
  pagedDuringRun = busy() && awayFromFirst;
}

// The command's arguments and what the page keeps to read the source again
// at upload time: the host's handle, or the File (backed by its file on
// disk), never the bytes.
async function compressSource(f) {
  if (typeof f.handle === 'string') {
    return { args: { handle: f.handle }, source: { handle: f.handle, name: f.name, mime: f.type || 'application/octet-stream' } };
  }
  const data = new Uint8Array(await f.arrayBuffer());
  return { args: { data }, source: { file: f, name: f.name, mime: f.type || 'application/octet-stream' } };
}

export function compressFiles(files) {
  if (files.length === 0) { render(); return; }
  if (lists.size === 0) {
    run = { total: 0, done: 0, ok: 0, cancelled: 0, failed: [] };
    pagedDuringRun = false;
  }
  const list = { items: files.map((file) => ({ file, state: 'waiting' })), issued: 0, entered: 0, running: 0 };
  list.order = issueOrder(files.map((f) => f.size));
  lists.add(list);
  run.total += files.length;
  issueMore(list);
  showProgress();
  // The table is about to fill: no "empty" hint meanwhile.
  $('emptyHint').hidden = true;
}

function issueMore(list) {
  const limit = issueWindow(navigator.hardwareConcurrency);
  while (list.running < limit && list.issued < list.items.length) {
    const item = list.items[list.order[list.issued++]];
    list.running++;
    compressOne(item).then(() => {
      list.running--;
      run.done++;
      enterReady(list);
      issueMore(list);
      if (list.running === 0 && list.issued === list.items.length) lists.delete(list);
      showProgress();
    });
  }
}

async function compressOne(item) {
  item.state = 'running';
  const f = item.file;
  try {
    const { args, source } = await compressSource(f);
    const settings = compressSettings();
    item.result = await window.orlinex.invoke('compress_image', Object.assign(args, settings));
    item.target = settings.target_size;
    item.source = source;
    item.state = 'done';
    run.ok++;
  } catch (e) {
    item.state = 'failed';
    const text = targetFailureText(reasonOf(e));
    run.failed.push({ name: f.name, text });
    toast(f.name + ' 压缩失败：' + text);
  }
}

// Enters the finished files at the head of the history, in order.
function enterReady(list) {
  let entered = false;
  while (list.entered < list.items.length) {
    const item = list.items[list.entered];
    if (item.state === 'done') {
      addRecord(item.file.name, item.result, item.source, !pagedDuringRun, item.target);
      saveEntered(records[0].id, item.file.name, item.source, item.result.bytes);
      item.result = null;
      entered = true;
    } else if (item.state !== 'failed' && item.state !== 'cancelled') {
      break;
    }
    list.entered++;
  }
  if (entered) render();
}

function cancelLists() {
  let dropped = 0;
  for (const list of lists) {
    for (let i = list.issued; i < list.items.length; i++) list.items[list.order[i]].state = 'cancelled';
    dropped += list.items.length - list.issued;
    list.issued = list.items.length;
    if (list.running === 0) lists.delete(list);
    enterReady(list);
  }
  run.cancelled += dropped;
  run.total -= dropped;
  toast('已取消 ' + dropped + ' 个文件');
  showProgress();
}

function showProgress() {
  const box = $('progress');
  const running = lists.size > 0;
  $('cancelList').hidden = !running;
  $('dismissSummary').hidden = running;
  $('progressBarBox').hidden = !running;
  if (running) {
    let now = '';
    for (const list of lists) {
      const item = list.items.find((it) => it.state === 'running');
      if (item) { now = item.file.name; break; }
    }
    $('progressText').textContent = progressText(run.done, run.total);
    $('progressName').textContent = now;
    $('progressBar').style.width = (run.total > 0 ? Math.round(run.done * 100 / run.total) : 0) + '%';
    $('failures').hidden = true;
    box.hidden = false;
    return;
  }
  $('progressName').textContent = '';
  if (run.failed.length === 0) {
    box.hidden = true;
    render();
    return;
  }
  // A list with failures ends in a summary that stays until dismissed, so
  // that no failure is lost behind the next toast.
  $('progressText').textContent = summaryText(run.ok, run.failed.length);
  $('failures').replaceChildren(...run.failed.map((f) => textEl('li', f.name + '：' + f.text)));
  $('failures').hidden = false;
  box.hidden = false;
  render();
}

function dismissSummary() {
  $('progress').hidden = true;
  run.failed = [];
}

export function initRunner() {
  $('cancelList').addEventListener('click', cancelLists);
  $('dismissSummary').addEventListener('click', dismissSummary);
}
