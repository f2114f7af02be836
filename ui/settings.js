// The settings a compression runs with: quality, lossless, longest side, size
// target, animations kept, shooting details kept. Each
// control is read at the moment a call is issued, so a change applies to the
// files not yet issued. A setting that is remembered across runs is one entry
// of STORED (its control, its storage key, and which stored texts are valid)
// and one field of compressSettings.
import { $ } from './view.js';
import { TARGET_SIZE_KEY, targetSizeChoice } from './target.js';
import { DEFAULT_QUALITY } from './host_constants.js';

export const MAX_SIDE_KEY = 'ox_max_side';
export const KEEP_ANIMATION_KEY = 'ox_keep_animation';
export const KEEP_DETAILS_KEY = 'ox_keep_details';
export const MAX_SIDE_CHOICES = ['0', '3840', '2560', '1920', '1280', '1024'];

// The stored longest-side choice, or "0" (the source's size) for anything
// that is not one of the choices.
export function maxSideChoice(stored) {
  return MAX_SIDE_CHOICES.includes(stored) ? stored : '0';
}

// The stored state of a switch: on only for "1".
export function switchChoice(stored) {
  return stored === '1' ? '1' : '0';
}

// Settings kept in web storage: `choice` turns the stored text (null when
// none) into the control's value; a select keeps its value, a checkbox its
// state as "1" or "0".
export const STORED = [
  { id: 'maxSide', key: MAX_SIDE_KEY, choice: maxSideChoice },
  { id: 'targetSize', key: TARGET_SIZE_KEY, choice: targetSizeChoice },
  { id: 'keepAnimation', key: KEEP_ANIMATION_KEY, choice: switchChoice },
  // "元数据": "0" strips everything, "1" keeps the shooting details.
  { id: 'metadata', key: KEEP_DETAILS_KEY, choice: switchChoice },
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
  const args = { quality: Number($('q').value), lossless: $('lossless').checked, max_side: Number($('maxSide').value) };
  const target = Number($('targetSize').value);
  if (target > 0 && !args.lossless) args.target_size = target;
  if ($('keepAnimation').checked) args.animation = true;
  if ($('metadata').value === '1') args.keep_details = true;
  return args;
}

function store(key, value) {
  try { localStorage.setItem(key, value); } catch (_) { /* kept for this run only */ }
}

// A size target is lossy by nature: while one is set the lossless switch is
// off and shown unavailable, and the slider is the highest quality allowed.
// The switch still takes a click or Space, which means "lossless after all":
// it turns on and the target goes back to none.
const TARGET_ON_LOSSLESS = '设置了目标大小时只能有损压缩；勾选将取消目标大小';
const TARGET_ON_QUALITY = '设置了目标大小：这是允许的最高质量';

function showTarget() {
  const on = $('targetSize').value !== '0';
  const lossless = $('lossless');
  if (on) lossless.checked = false;
  lossless.setAttribute('aria-disabled', String(on));
  lossless.closest('label').classList.toggle('unavail', on);
  lossless.closest('label').title = on ? TARGET_ON_LOSSLESS : '';
  if (on) lossless.setAttribute('aria-description', TARGET_ON_LOSSLESS); else lossless.removeAttribute('aria-description');
  $('q').closest('label').title = on ? TARGET_ON_QUALITY : '';
  if (on) $('q').setAttribute('aria-description', TARGET_ON_QUALITY); else $('q').removeAttribute('aria-description');
  $('qCap').hidden = !on;
}

function initTarget() {
  $('targetSize').addEventListener('change', showTarget);
  $('lossless').addEventListener('change', () => {
    if (!$('lossless').checked || $('targetSize').value === '0') return;
    $('targetSize').value = '0';
    store(TARGET_SIZE_KEY, '0');
    showTarget();
  });
  showTarget();
}

export function initSettings() {
  // The host decides the default quality; the markup's value is for no script.
  $('q').value = String(DEFAULT_QUALITY);
  $('qv').textContent = $('q').value;
  $('q').addEventListener('input', () => { $('qv').textContent = $('q').value; });
  for (const { id, key, choice } of STORED) {
    const el = $(id);
    setControl(el, choice(localStorage.getItem(key)));
    el.addEventListener('change', () => store(key, controlValue(el)));
  }
  initTarget();
}
