// The compare view: a record's source and its WebP one over the other, split
// by a handle, fitted to the window or at 1:1 with panning.
import { SOURCE_PATH } from './host_constants.js';
import { kb, savingText } from './format.js';
import { recordById, resultUrl, sourceOf } from './history.js';
import { $ } from './view.js';

// The split, in percent from the left, after a key on its handle: arrows
// move it 5 % a step, Home and End to the edges; null for any other key.
const SPLIT_STEP = 5;
export function splitAfterKey(split, key) {
  switch (key) {
    case 'ArrowLeft': case 'ArrowDown': return Math.max(0, split - SPLIT_STEP);
    case 'ArrowRight': case 'ArrowUp': return Math.min(100, split + SPLIT_STEP);
    case 'Home': return 0;
    case 'End': return 100;
    default: return null;
  }
}

// Scale and offset that show a w × h picture whole and centred on a stage,
// never enlarged beyond its own pixels.
export function fitView(w, h, stageW, stageH) {
  const scale = Math.min(1, stageW / w, stageH / h);
  return { scale, x: (stageW - w * scale) / 2, y: (stageH - h * scale) / 2 };
}

// One axis's offset at a given displayed size: a picture larger than the
// stage moves until its edge meets the stage's edge; a smaller one stays
// centred.
export function clampPan(offset, size, stage) {
  if (size <= stage) return (stage - size) / 2;
  return Math.min(0, Math.max(stage - size, offset));
}

// The compare header's figures: both sizes, the saving, the result's
// dimensions, and the source's where they differ (a longest-side limit).
export function compareInfo(rec, sourceW, sourceH) {
  let text = '原始 ' + kb(rec.orig) + ' → 压缩后 ' + kb(rec.opt) + ' · 节省 ' + savingText(rec.ratio) +
    ' · ' + rec.w + '×' + rec.h;
  if (sourceW > 0 && sourceH > 0 && (sourceW !== rec.w || sourceH !== rec.h)) {
    text += '（原图 ' + sourceW + '×' + sourceH + '）';
  }
  return text;
}

// The one place that knows how a record's source is kept: it gives an address
// the page can show, or null where this run does not hold the source. One
// address exists at a time; asking for another releases the previous one.
let shownSource = null;
async function sourceUrl(id) {
  const source = sourceOf(id);
  if (!source) return null;
  if (shownSource !== null && shownSource.id === id) return shownSource.url;
  if (shownSource !== null && shownSource.owned) URL.revokeObjectURL(shownSource.url);
  // A source on disk is served by the host under its handle; a File the
  // web view holds is shown from itself.
  const url = typeof source.handle === 'string' ? SOURCE_PATH + source.handle : URL.createObjectURL(source.file);
  shownSource = { id, url, owned: typeof source.handle !== 'string' };
  return shownSource.url;
}

// Both pictures are laid out at the result's size and share one transform,
// so the source (of any size) lines up with the result pixel for pixel.
const cmp = { open: false, rec: null, opener: null, split: 50, mode: 'fit', scale: 1, x: 0, y: 0, drag: null, frame: 0, shown: '' };

export const compareOpen = () => cmp.open;

export async function openCompare(id, opener) {
  const rec = recordById(id);
  const result = resultUrl(id);
  const source = await sourceUrl(id);
  if (!rec || !result || !source) return;
  Object.assign(cmp, { open: true, rec, opener, split: 50, mode: 'fit', drag: null, shown: '' });
  $('cmpName').textContent = rec.name;
  $('cmpInfo').textContent = compareInfo(rec);
  const before = $('cmpBefore');
  for (const img of [before, $('cmpAfter')]) {
    img.style.width = rec.w + 'px';
    img.style.height = rec.h + 'px';
  }
  before.src = source;
  $('cmpAfter').src = result;
  // An animated source or result plays: the pictures themselves are shown.
  $('cmpStage').classList.toggle('live', rec.animated_source === true || rec.frames > 1);
  $('compare').hidden = false;
  setCompareMode('fit');
  $('cmpHandle').focus();
  before.decode().then(() => {
    if (cmp.rec === rec) $('cmpInfo').textContent = compareInfo(rec, before.naturalWidth, before.naturalHeight);
  }, () => {});
}

function closeCompare() {
  if (!cmp.open) return;
  cmp.open = false;
  cmp.drag = null;
  $('compare').hidden = true;
  // The decoded pictures (up to 8000 × 8000 each) go with their sources.
  $('cmpBefore').removeAttribute('src');
  $('cmpAfter').removeAttribute('src');
  for (const canvas of [$('cmpBeforeFit'), $('cmpAfterFit')]) { canvas.width = 0; canvas.height = 0; }
  if (cmp.opener && cmp.opener.isConnected) cmp.opener.focus();
}

function setCompareMode(mode) {
  const stage = $('cmpStage');
  const sw = stage.clientWidth, sh = stage.clientHeight;
  const { w, h } = cmp.rec;
  if (mode === 'fit') {
    Object.assign(cmp, fitView(w, h, sw, sh));
  } else {
    // 1:1 keeps the point at the stage's centre where it is.
    const cx = (sw / 2 - cmp.x) / cmp.scale, cy = (sh / 2 - cmp.y) / cmp.scale;
    cmp.scale = 1;
    cmp.x = clampPan(sw / 2 - cx, w, sw);
    cmp.y = clampPan(sh / 2 - cy, h, sh);
  }
  cmp.mode = mode;
  stage.classList.toggle('fit', mode === 'fit');
  if (mode === 'fit' && !stage.classList.contains('live')) drawFitCopies(cmp.rec);
  $('cmpFit').setAttribute('aria-pressed', String(mode === 'fit'));
  $('cmpActual').setAttribute('aria-pressed', String(mode !== 'fit'));
  stage.classList.toggle('pan', mode !== 'fit');
  drawCompare();
}
// Painting a large picture scaled down costs the more the larger it is, and a
// drag repaints: in fit mode the view shows copies drawn once, after decoding,
// at the displayed size, so a frame costs the same for any picture size.
async function drawFitCopies(rec) {
  const ratio = window.devicePixelRatio || 1;
  const cw = Math.max(1, Math.round(rec.w * cmp.scale * ratio));
  const ch = Math.max(1, Math.round(rec.h * cmp.scale * ratio));
  for (const [img, canvas] of [[$('cmpBefore'), $('cmpBeforeFit')], [$('cmpAfter'), $('cmpAfterFit')]]) {
    try { await img.decode(); } catch (_) { continue; }
    if (cmp.rec !== rec || !cmp.open) return;
    canvas.width = cw;
    canvas.height = ch;
    canvas.style.width = cw / ratio + 'px';
    canvas.style.height = ch / ratio + 'px';
    const g = canvas.getContext('2d');
    g.imageSmoothingQuality = 'high';
    g.drawImage(img, 0, 0, cw, ch);
  }
}

// Every change goes through one animation frame: a drag only sets transforms,
// never a size or a source, so nothing is laid out or decoded again.
function scheduleCompare() {
  if (cmp.frame === 0) cmp.frame = requestAnimationFrame(drawCompare);
}

function drawCompare() {
  cmp.frame = 0;
  if (!cmp.open) return;
  const picture = 'translate(' + cmp.x + 'px,' + cmp.y + 'px) scale(' + cmp.scale + ')';
  if (picture !== cmp.shown) {
    $('cmpBefore').style.transform = picture;
    $('cmpAfter').style.transform = picture;
    const copy = 'translate(' + cmp.x + 'px,' + cmp.y + 'px)';
    $('cmpBeforeFit').style.transform = copy;
    $('cmpAfterFit').style.transform = copy;
    cmp.shown = picture;
  }
  const px = $('cmpStage').clientWidth * cmp.split / 100;
  $('cmpClip').style.transform = 'translateX(' + px + 'px)';
  $('cmpAfterPane').style.transform = 'translateX(' + -px + 'px)';
  const handle = $('cmpHandle');
  handle.style.transform = 'translateX(' + px + 'px)';
  handle.setAttribute('aria-valuenow', String(Math.round(cmp.split)));
  handle.setAttribute('aria-valuetext', '左侧原图 ' + Math.round(cmp.split) + '%');
}

function splitAt(clientX) {
  const r = $('cmpStage').getBoundingClientRect();
  cmp.split = Math.min(100, Math.max(0, (clientX - r.left) / r.width * 100));
  scheduleCompare();
}

function compareDown(e) {
  if (e.button !== 0) return;
  const stage = $('cmpStage');
  // The handle always moves the split; the picture pans at 1:1 and moves the
  // split in fit mode.
  const pan = cmp.mode !== 'fit' && e.target !== $('cmpHandle');
  cmp.drag = pan ? { pan: true, px: e.clientX, py: e.clientY, x: cmp.x, y: cmp.y } : { pan: false };
  stage.setPointerCapture(e.pointerId);
  stage.classList.toggle('moving', pan);
  if (!pan) splitAt(e.clientX);
  e.preventDefault();
}

function compareMove(e) {
  const d = cmp.drag;
  if (d === null) return;
  if (!d.pan) { splitAt(e.clientX); return; }
  const stage = $('cmpStage');
  cmp.x = clampPan(d.x + e.clientX - d.px, cmp.rec.w, stage.clientWidth);
  cmp.y = clampPan(d.y + e.clientY - d.py, cmp.rec.h, stage.clientHeight);
  scheduleCompare();
}

function compareUp() {
  cmp.drag = null;
  $('cmpStage').classList.remove('moving');
}

export function initCompare() {
  const stage = $('cmpStage');
  stage.addEventListener('pointerdown', compareDown);
  stage.addEventListener('pointermove', compareMove);
  stage.addEventListener('pointerup', compareUp);
  stage.addEventListener('pointercancel', compareUp);
  $('cmpHandle').addEventListener('keydown', (e) => {
    const next = splitAfterKey(cmp.split, e.key);
    if (next === null) return;
    e.preventDefault();
    cmp.split = next;
    scheduleCompare();
  });
  $('cmpFit').addEventListener('click', () => setCompareMode('fit'));
  $('cmpActual').addEventListener('click', () => setCompareMode('actual'));
  $('compareClose').addEventListener('click', closeCompare);
  document.addEventListener('keydown', (e) => {
    if (cmp.open && e.key === 'Escape') { e.preventDefault(); closeCompare(); }
  });
  window.addEventListener('resize', () => { if (cmp.open) setCompareMode(cmp.mode === 'fit' ? 'fit' : 'actual'); });
}
