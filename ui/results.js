// Where results go: every result of this run saved to the download folder at
// once, and an uploaded record's link copied as a link, Markdown or HTML (the
// format remembered).
import { reasonOf } from './format.js';
import { records, resultUrl } from './history.js';
import { $, actionToast, textEl, toast } from './view.js';

export const COPY_FORMAT_KEY = 'ox_copy_format';
export const COPY_FORMATS = ['url', 'markdown', 'html'];
const COPY_FORMAT_LABELS = { url: '链接', markdown: 'Markdown', html: 'HTML' };

// The stored choice of copy format, or the plain link when none (or an
// unknown one) is stored.
export function copyFormatFrom(stored) {
  return COPY_FORMATS.includes(stored) ? stored : 'url';
}

// Markdown image text: brackets, backslashes and angle brackets in the name
// are escaped so it cannot end the alt text or open inline HTML; line breaks
// become spaces.
export function markdownAlt(name) {
  return String(name).replace(/[\r\n]+/g, ' ').replace(/[\\[\]<>]/g, (c) => '\\' + c);
}

// A link as it may stand inside Markdown's parentheses: parentheses, spaces
// and angle brackets percent-encoded, which leaves the address unchanged.
export function markdownUrl(url) {
  return String(url).replace(/[()<> ]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

// Text for an HTML attribute value in double quotes (and as element text).
export function htmlEscape(text) {
  const map = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  return String(text).replace(/[&<>"']/g, (c) => map[c]);
}

// What "复制" puts on the clipboard for a record's link, in the chosen format.
export function linkText(format, url, name) {
  if (format === 'markdown') return '![' + markdownAlt(name) + '](' + markdownUrl(url) + ')';
  if (format === 'html') return '<img src="' + htmlEscape(url) + '" alt="' + htmlEscape(name) + '">';
  return String(url);
}

// The toast after "全部下载".
export function savedAllText(saved, failed, folder, reason) {
  if (saved === 0 && failed === 0) return '本次还没有可下载的压缩结果';
  let text = saved > 0 ? '已保存 ' + saved + ' 个文件到 ' + folder : '没有保存任何文件';
  if (failed > 0) text += '，' + failed + ' 个失败：' + reason;
  return text;
}

const invoke = (command, args) => window.orlinex.invoke(command, args);
let copyFormat = 'url';

async function saveAll() {
  const button = $('saveAll');
  // Oldest first, so that same-named results keep the order they were made in.
  const recs = records.filter((r) => resultUrl(r.id)).reverse();
  button.disabled = true;
  let saved = 0, failed = 0, folder = '', reason = '';
  try {
    for (const rec of recs) {
      try {
        const data = new Uint8Array(await (await fetch(resultUrl(rec.id))).arrayBuffer());
        const res = await invoke('save_download', { name: rec.name, data });
        folder = res.folder;
        saved++;
      } catch (e) {
        failed++;
        reason = reasonOf(e);
      }
    }
  } finally {
    button.disabled = false;
  }
  const text = savedAllText(saved, failed, folder, reason);
  if (saved > 0) actionToast(text, '打开文件夹', () => invoke('open_downloads', {}).catch((e) => toast(reasonOf(e))));
  else toast(text);
}

async function copyLink(rec) {
  try {
    await invoke('copy_text', { text: linkText(copyFormat, rec.url, rec.name) });
    toast('已复制链接');
  } catch (e) {
    toast('复制失败：' + reasonOf(e));
  }
}

function closeCopyMenu() {
  const open = document.querySelector('.copymenu');
  if (open) open.remove();
}

// "复制" beside an uploaded link, and a small menu to pick the format, which
// also copies in the format picked.
export function copyControl(rec) {
  const box = textEl('span', '', 'copyctl');
  const copy = textEl('button', '复制', 'link copy');
  copy.type = 'button';
  copy.setAttribute('aria-label', '复制链接 ' + rec.name);
  copy.title = '复制为' + COPY_FORMAT_LABELS[copyFormat];
  copy.addEventListener('click', () => copyLink(rec));
  const pick = textEl('button', '▾', 'link fmt');
  pick.type = 'button';
  pick.setAttribute('aria-label', '选择复制格式');
  pick.setAttribute('aria-haspopup', 'menu');
  pick.addEventListener('click', (e) => {
    e.stopPropagation();
    const had = box.querySelector('.copymenu');
    closeCopyMenu();
    if (had) return;
    const menu = textEl('div', '', 'copymenu');
    menu.setAttribute('role', 'menu');
    for (const format of COPY_FORMATS) {
      const item = textEl('button', COPY_FORMAT_LABELS[format]);
      item.type = 'button';
      item.dataset.format = format;
      item.setAttribute('role', 'menuitemradio');
      item.setAttribute('aria-checked', String(format === copyFormat));
      item.addEventListener('click', (ev) => {
        ev.stopPropagation();
        copyFormat = format;
        try { localStorage.setItem(COPY_FORMAT_KEY, format); } catch (_) { /* kept for this run */ }
        closeCopyMenu();
        for (const b of document.querySelectorAll('.copyctl .copy')) b.title = '复制为' + COPY_FORMAT_LABELS[format];
        copyLink(rec);
      });
      menu.append(item);
    }
    box.append(menu);
    menu.querySelector('[aria-checked=true]').focus();
  });
  box.append(copy, pick);
  return box;
}

export function loadCopyFormat() {
  copyFormat = copyFormatFrom(localStorage.getItem(COPY_FORMAT_KEY));
}

export function initResults() {
  document.addEventListener('click', closeCopyMenu);
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') closeCopyMenu(); });
  $('saveAll').addEventListener('click', saveAll);
}
