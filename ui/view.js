// The view layer: the two views and the header label, the history table, the
// toast, and small element helpers. It reads the other modules' state and
// writes the DOM; it owns no data but which view is shown.
import { kb, savingText, fmtTime, isWebLink, short } from './format.js';
import {
  PAGE, records, page, pageRecords, pageCount, pagerText, resultUrl, sourceOf, showPage, clearHistory,
} from './history.js';
import { signedIn, currentEmail, renderAccount, uploadCloud } from './session.js';
import { openCompare } from './compare.js';
import { copyControl } from './results.js';
import { savedCell } from './save_to.js';
import { targetLabel } from './target.js';
import { detailsTag } from './details.js';
import { busy, notePaged } from './runner.js';

export const $ = (id) => document.getElementById(id);

export function labelText(view, signedIn, email) {
  if (view === 'account') return '← 返回压缩';
  return signedIn ? '账户 · ' + short(email) : '登录 / 云图床';
}

export function subtitleText(view) {
  return view === 'account' ? '用户中心' : '本地压缩 · 离线 · 免费';
}

export function textEl(tag, text, cls) {
  const el = document.createElement(tag);
  el.textContent = text;
  if (cls) el.className = cls;
  return el;
}

function linkEl(text, href) {
  const a = textEl('a', text, 'dl');
  a.href = href;
  return a;
}

// ---- toast ----
let toastTimer = null;

function hideToastIn(ms) {
  const el = $('toast');
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { toastTimer = null; el.classList.remove('show'); }, ms);
}

export function toast(m) {
  const el = $('toast');
  el.textContent = m;
  el.classList.add('show');
  hideToastIn(2200);
}

// A toast with a button that stays long enough to be used.
export function actionToast(message, label, action) {
  toast(message);
  const el = $('toast');
  const b = textEl('button', label);
  b.type = 'button';
  b.addEventListener('click', () => { el.classList.remove('show'); action(); });
  el.append(b);
  hideToastIn(8000);
}

// ---- the two views ----
let view = 'home';
export const currentView = () => view;

export function applyLabel() {
  const text = labelText(view, signedIn(), currentEmail());
  $('acct').textContent = text;
  // The arrow is drawn, not said: a screen reader hears "返回压缩".
  if (text.startsWith('←')) $('acct').setAttribute('aria-label', text.replace(/^←\s*/, ''));
  else $('acct').removeAttribute('aria-label');
}

export function toggleView() {
  view = view === 'home' ? 'account' : 'home';
  $('home').classList.toggle('hidden', view === 'account');
  $('account').classList.toggle('hidden', view === 'home');
  applyLabel();
  $('sub').textContent = subtitleText(view);
  if (view === 'account') renderAccount();
}

// ---- the history table ----
function downloadCell(rec) {
  const saved = savedCell(rec);
  if (saved) return saved;
  const url = resultUrl(rec.id);
  if (!url) return textEl('span', '—', 'mut');
  const a = linkEl('下载', url);
  a.download = rec.name;
  // Every row has the same link text; the name says which file it saves.
  a.setAttribute('aria-label', '下载 ' + rec.name);
  return a;
}

function cloudCell(rec, nameId) {
  if (rec.url) {
    if (!isWebLink(rec.url)) return textEl('span', rec.url, 'mut rawurl');
    const a = linkEl('已上传↗', rec.url);
    a.target = '_blank';
    a.rel = 'noopener noreferrer';
    a.setAttribute('aria-label', '已上传，在浏览器中打开 ' + rec.name);
    const both = document.createDocumentFragment();
    both.append(a, copyControl(rec));
    return both;
  }
  if (sourceOf(rec.id)) {
    if (signedIn()) {
      const b = textEl('button', '上传', 'link');
      b.dataset.id = rec.id;
      // Named by its own text, which changes while it works, and the file.
      b.id = nameId + '-upload';
      b.setAttribute('aria-labelledby', b.id + ' ' + nameId);
      b.addEventListener('click', () => uploadCloud(rec.id, b));
      return b;
    }
    const s = textEl('span', '登录后', 'mut');
    s.title = '登录后可上传';
    return s;
  }
  return textEl('span', '—', 'mut');
}

// The record's name: a button opening the compare view where this run holds
// both the source and the result, plain text otherwise.
function nameCell(rec) {
  if (!sourceOf(rec.id) || !resultUrl(rec.id)) return rec.name;
  const b = textEl('button', rec.name, 'cmpopen');
  b.type = 'button';
  b.title = '对比原图与压缩结果';
  b.addEventListener('click', () => openCompare(rec.id, b));
  return b;
}

// What the record says of an animation, with its tooltip, or null: a still
// made of an animated source, or the frame count of an animated result.
export function animationTag(rec) {
  if (rec.frames > 1) return { text: '动图 · ' + rec.frames + ' 帧', title: '' };
  if (rec.animated_source === true) return { text: '动图 · 仅第一帧', title: '勾选“保留动画”可保留整段动画' };
  return null;
}

// The compressed size, with the quality a size target chose under it, an
// animation's tag and shooting details asked for but not kept.
function sizeCell(rec) {
  const box = document.createDocumentFragment();
  box.append(kb(rec.opt));
  if (rec.quality !== undefined) box.append(textEl('span', '质量 ' + rec.quality, 'sub'));
  for (const tag of [animationTag(rec), detailsTag(rec)]) {
    if (!tag) continue;
    const el = textEl('span', tag.text, 'tag');
    if (tag.title) el.title = tag.title;
    box.append(el);
  }
  return box;
}

function row(rec, index) {
  const tr = document.createElement('tr');
  tr.dataset.id = rec.id;
  const nameId = 'row' + index + '-name';
  const cell = (content, cls) => {
    const td = document.createElement('td');
    if (cls) td.className = cls;
    if (typeof content === 'string') td.textContent = content; else td.append(content);
    tr.append(td);
  };
  cell(nameCell(rec), 'name');
  tr.cells[0].id = nameId;
  cell(kb(rec.orig));
  cell(sizeCell(rec));
  if (rec.quality !== undefined) tr.cells[2].title = (rec.target ? '目标大小 ' + targetLabel(rec.target) + ' · ' : '') + '质量 ' + rec.quality;
  cell(textEl('span', savingText(rec.ratio), rec.ratio < 0 ? 'save worse' : 'save'));
  cell(rec.w + '×' + rec.h);
  cell(fmtTime(rec.ts));
  cell(downloadCell(rec));
  cell(cloudCell(rec, nameId));
  return tr;
}

export function render() {
  const shown = pageRecords();
  const n = records.length;
  const pages = pageCount(n);
  $('rows').replaceChildren(...shown.map(row));
  // While a list runs the table is about to fill: no "empty" hint.
  $('emptyHint').hidden = n !== 0 || busy();
  $('pager').hidden = n <= PAGE;
  // Written only when it changes: the line is announced each time it is written.
  const info = pagerText(page, pages, n);
  if ($('pageInfo').textContent !== info) $('pageInfo').textContent = info;
  $('prev').disabled = page === 0;
  $('next').disabled = page === pages - 1;
}

function clearAll() {
  if (records.length === 0) return;
  if (!confirm('清空所有压缩记录？')) return;
  clearHistory();
  render();
}

// The header's account button, the pager and "清空记录".
export function initView() {
  $('acct').addEventListener('click', toggleView);
}

export function initHistoryControls() {
  $('prev').addEventListener('click', () => {
    if (page > 0) { notePaged(showPage(page - 1) > 0); render(); }
  });
  $('next').addEventListener('click', () => { showPage(page + 1); notePaged(true); render(); });
  $('clear').addEventListener('click', clearAll);
}
