// The history store: the records (newest first), the page of them shown, and
// their persistence in web storage; beside them, what this run holds of each
// record it made (the WebP as a blob address, the source to read again).
import { isCount, savingPercent } from './format.js';
import { isDetailsWord } from './details.js';

export const PAGE = 5;
export const HKEY = 'ox_history_v1';
// Stored history never holds more than this many records, the newest first.
export const STORE_LIMIT = 500;

// Output name: the source name less its last extension, plus ".webp", with
// "-1", "-2", … inserted until no record in the history carries it.
export function uniqueOutputName(sourceName, records) {
  const base = sourceName.replace(/\.[^.]+$/, '');
  const taken = new Set();
  for (const r of records) taken.add(r.name);
  let candidate = base + '.webp';
  for (let i = 1; taken.has(candidate); i++) candidate = base + '-' + i + '.webp';
  return candidate;
}

// A v4 UUID where the web view offers one; otherwise the time in milliseconds
// plus a random fraction, which is unique enough for one user's history.
export function makeId(cryptoApi, now, random) {
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  return String(now + random);
}

export function pageCount(n) {
  return Math.max(1, Math.ceil(n / PAGE));
}

export function pagerText(page, pages, n) {
  return '第 ' + (page + 1) + ' / ' + pages + ' 页 · 共 ' + n + ' 条';
}

// A stored record is used only when every field has the type the table reads;
// anything else (hand-edited storage, an older format) is skipped so that one
// bad entry never breaks the page.
export function isRecord(r) {
  return r !== null && typeof r === 'object' && !Array.isArray(r) &&
    typeof r.id === 'string' && typeof r.name === 'string' &&
    isCount(r.orig) && isCount(r.opt) && isCount(r.ratio) &&
    isCount(r.w) && isCount(r.h) && isCount(r.ts) &&
    (r.url === undefined || typeof r.url === 'string') &&
    (r.quality === undefined || isQuality(r.quality)) &&
    (r.target === undefined || isPositiveWhole(r.target)) &&
    (r.frames === undefined || isPositiveWhole(r.frames)) &&
    (r.animated_source === undefined || typeof r.animated_source === 'boolean') &&
    (r.details === undefined || isDetailsWord(r.details));
}

const isPositiveWhole = (v) => Number.isInteger(v) && v > 0;
const isQuality = (v) => Number.isInteger(v) && v >= 1 && v <= 100;

// The history as stored: missing, non-JSON or non-array values give an empty
// history; the stored text itself is left alone until the next write.
export function parseHistory(text) {
  if (typeof text !== 'string') return [];
  let value;
  try { value = JSON.parse(text); } catch (_) { return []; }
  return Array.isArray(value) ? value.filter(isRecord) : [];
}

export function serializeHistory(records) {
  return JSON.stringify(records.slice(0, STORE_LIMIT));
}

// ---- the store ----
export let records = [];
// The page of the table shown, from 0.
export let page = 0;
// Of the records made in this run: the WebP's blob address and the source as
// the page keeps it ({handle} or {file}, with its name and type).
const results = new Map();
const sources = new Map();

export function loadHistory() {
  records = parseHistory(localStorage.getItem(HKEY));
}

function save() {
  try {
    localStorage.setItem(HKEY, serializeHistory(records));
  } catch (_) {
    // A full storage quota must not stop the list being processed; the
    // in-memory history stays complete for this run.
  }
}

export const recordById = (id) => records.find((r) => r.id === id);
export const resultUrl = (id) => results.get(id);
export const sourceOf = (id) => sources.get(id);
export const resultIds = () => results.keys();

// Enters a compressed file at the head of the history. No wait from the name
// being chosen to the record entering, so the name is still free even while
// another list is being processed. `toFirstPage` brings the view to it;
// `target` is the size target the call had (undefined: none); with one, the
// record keeps it and the quality the host chose for it.
export function addRecord(sourceName, result, source, toFirstPage, target) {
  const id = makeId(globalThis.crypto, Date.now(), Math.random());
  const name = uniqueOutputName(sourceName, records);
  const ratio = savingPercent(result.original_size, result.optimized_size);
  const webp = result.bytes instanceof Uint8Array ? result.bytes : new Uint8Array(result.bytes);
  results.set(id, URL.createObjectURL(new Blob([webp], { type: 'image/webp' })));
  sources.set(id, source);
  const rec = { id, name, orig: result.original_size, opt: result.optimized_size, ratio, w: result.width, h: result.height, ts: Date.now() };
  if (isPositiveWhole(target) && isQuality(result.quality)) {
    rec.quality = result.quality;
    rec.target = target;
  }
  // An animation, kept or made a still of its first frame.
  if (result.animated_source === true || result.frames > 1) {
    if (isPositiveWhole(result.frames)) rec.frames = result.frames;
    rec.animated_source = result.animated_source === true;
  }
  // What became of the shooting details, where the call asked to keep them.
  if (isDetailsWord(result.details)) rec.details = result.details;
  records.unshift(rec);
  save();
  if (toFirstPage) page = 0;
}

// Keeps the cloud link of an uploaded record.
export function setUploaded(id, url) {
  const rec = recordById(id);
  if (!rec) return;
  rec.url = url;
  save();
}

export function clearHistory() {
  records = [];
  for (const url of results.values()) URL.revokeObjectURL(url);
  results.clear();
  sources.clear();
  save();
  page = 0;
}

// Moves to page `p`, kept within the pages there are; gives the page shown.
export function showPage(p) {
  page = Math.max(0, Math.min(p, pageCount(records.length) - 1));
  return page;
}

// The records on the page shown, the page kept within the pages there are.
export function pageRecords() {
  showPage(page);
  return records.slice(page * PAGE, page * PAGE + PAGE);
}
