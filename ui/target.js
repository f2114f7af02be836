// The size target: its choices, and the text shown when not even the lowest
// quality meets it.
import { kb } from './format.js';
import { TARGET_UNREACHABLE } from './host_constants.js';

export const TARGET_SIZE_KEY = 'ox_target_size';
// Each choice's value in bytes and its label; "0" is no target.
export const TARGET_SIZE_CHOICES = [
  ['0', '不限'], ['102400', '100 KB'], ['204800', '200 KB'], ['512000', '500 KB'], ['1048576', '1 MB'], ['2097152', '2 MB'],
];

// The stored target choice, or "0" (no target) for anything that is not one
// of the choices.
export function targetSizeChoice(stored) {
  return TARGET_SIZE_CHOICES.some(([value]) => value === stored) ? stored : '0';
}

// A byte count of a target as the user picked it ("200 KB"), or in the page's
// size format where it is not one of the choices.
export function targetLabel(bytes) {
  const choice = TARGET_SIZE_CHOICES.find(([value]) => Number(value) === bytes && bytes > 0);
  return choice ? choice[1] : kb(bytes);
}

// The host's "target size unreachable: W bytes wanted, S bytes at quality 1"
// as the page says it; any other failure text is given back unchanged.
export function targetFailureText(text) {
  const s = String(text);
  if (!s.startsWith(TARGET_UNREACHABLE)) return s;
  const m = /(\d+) bytes wanted, (\d+) bytes at quality 1/.exec(s.slice(TARGET_UNREACHABLE.length));
  if (!m) return s;
  return '无法压缩到 ' + targetLabel(Number(m[1])) + ' 以内（最低质量也有 ' + kb(Number(m[2])) + '），可以试试限制最长边';
}
