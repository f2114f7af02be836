// Pure text and number helpers shared by the page's modules: they depend only
// on their arguments (and the local time zone for fmtTime).

// Rounds num / den to the nearest integer, exact halves towards +∞. Working on
// integers keeps halves exact where a floating division would land a hair
// below them (e.g. 50.49999… for a true 50.5).
export function roundHalfUp(num, den) {
  return Math.floor((2 * num + den) / (2 * den));
}

// Byte count as text: two decimals of MB from 1 MiB up, one decimal of KB
// below; the last shown decimal is rounded half up.
export function kb(b) {
  if (b >= 1048576) return (roundHalfUp(b * 100, 1048576) / 100).toFixed(2) + ' MB';
  return (roundHalfUp(b * 10, 1024) / 10).toFixed(1) + ' KB';
}

// Shortens an address for the header label, counting UTF-16 code units.
export function short(e) {
  return e.length <= 16 ? e : e.slice(0, 13) + '…';
}

// Saving in percent of the source size; negative when the result grew.
export function savingPercent(orig, opt) {
  if (!(orig > 0)) return 0;
  return roundHalfUp((orig - opt) * 100, orig);
}

// The saving cell: "-N%" for a smaller result, "+N%" when the WebP is larger
// than its source, so that growth never reads as a double minus.
export function savingText(ratio) {
  return ratio < 0 ? '+' + (-ratio) + '%' : '-' + ratio + '%';
}

// "MM-DD hh:mm" in the machine's local time zone.
export function fmtTime(ts) {
  const d = new Date(ts);
  const two = (n) => String(n).padStart(2, '0');
  return two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
}

export const isCount = (v) => typeof v === 'number' && Number.isFinite(v);

// Only absolute http(s) addresses become clickable: the page holds a bridge to
// native commands, so a javascript: or relative link from the service must
// never be followed.
export function isWebLink(u) {
  if (typeof u !== 'string') return false;
  try {
    const p = new URL(u).protocol;
    return p === 'http:' || p === 'https:';
  } catch (_) {
    return false;
  }
}

// The text shown for a failure: its message where it carries one (a judged
// answer, an error met while reading it), otherwise the rejection itself
// (a command's failure text).
export function reasonOf(e) {
  if (e !== null && typeof e === 'object' && typeof e.message === 'string') return e.message;
  return String(e);
}
