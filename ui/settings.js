// The settings a compression runs with: quality, lossless, longest side. Each
// control is read at the moment a call is issued, so a change applies to the
// files not yet issued. A setting that is remembered across runs is one entry
// of STORED (its control, its storage key, and which stored texts are valid)
// and one field of compressSettings.
import { $ } from './view.js';

export const MAX_SIDE_KEY = 'ox_max_side';
export const MAX_SIDE_CHOICES = ['0', '3840', '2560', '1920', '1280', '1024'];

// The stored longest-side choice, or "0" (the source's size) for anything
// that is not one of the choices.
export function maxSideChoice(stored) {
  return MAX_SIDE_CHOICES.includes(stored) ? stored : '0';
}

// Settings kept in web storage: `choice` turns the stored text (null when
// none) into the control's value; a select keeps its value, a checkbox its
// state as "1" or "0".
export const STORED = [
  { id: 'maxSide', key: MAX_SIDE_KEY, choice: maxSideChoice },
];

function controlValue(el) {
  return el.type === 'checkbox' ? (el.checked ? '1' : '0') : el.value;
}

function setControl(el, value) {
  if (el.type === 'checkbox') el.checked = value === '1';
  else el.value = value;
}

// The arguments of compress_image that come from the settings, as they stand.
export function compressSettings() {
  return { quality: Number($('q').value), lossless: $('lossless').checked, max_side: Number($('maxSide').value) };
}

export function initSettings() {
  $('q').addEventListener('input', () => { $('qv').textContent = $('q').value; });
  for (const { id, key, choice } of STORED) {
    const el = $(id);
    setControl(el, choice(localStorage.getItem(key)));
    el.addEventListener('change', () => {
      try { localStorage.setItem(key, controlValue(el)); } catch (_) { /* kept for this run only */ }
    });
  }
}
