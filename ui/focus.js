// Where the keyboard's focus goes: Tab and Shift+Tab go round the controls of
// the view shown (of the compare view while it is open) instead of leaving
// the page, and a control that disappears hands its focus to the nearest one
// still there. Escape leaves the account view.
import { $, currentView, toggleView } from './view.js';
import { compareOpen } from './compare.js';

// The control Tab (or Shift+Tab when `backwards`) moves to from `active` so
// as to go round `controls` (in tab order): the first after the last, the
// last before the first, and into the list from outside it; null where the
// ordinary move stays within the list.
export function wrapTarget(controls, active, backwards) {
  if (controls.length === 0) return null;
  const at = controls.indexOf(active);
  if (at < 0) return backwards ? controls[controls.length - 1] : controls[0];
  if (backwards) return at === 0 ? controls[controls.length - 1] : null;
  return at === controls.length - 1 ? controls[0] : null;
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function rendered(el) {
  return el.isConnected && el.getClientRects().length > 0;
}

function firstFocusable(root) {
  return [...root.querySelectorAll(FOCUSABLE)].find(rendered) || null;
}

// The controls Tab visits in `root`, in document order (the page sets no
// positive tabindex): shown, enabled and not made invisible.
function tabStops(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter((el) =>
    el.tabIndex >= 0 && rendered(el) && getComputedStyle(el).visibility !== 'hidden');
}

function onTab(e) {
  // Shift+Tab arrives as ISO_Left_Tab, which WebKitGTK gives no key name: the
  // physical key says what it is.
  const tab = e.key === 'Tab' || (e.key === 'Unidentified' && e.code === 'Tab');
  if (!tab || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
  // The compare view is modal: its controls are the only ones in reach.
  const scope = compareOpen() ? $('compare') : document.body;
  const active = document.activeElement;
  const inside = active !== null && active !== document.body && scope.contains(active);
  // From nowhere in particular the page's own order starts at its first control.
  if (!inside && scope === document.body) return;
  const next = wrapTarget(tabStops(scope), inside ? active : null, e.shiftKey);
  if (next === null) return;
  e.preventDefault();
  next.focus();
}

// Rows are rebuilt, cards hidden and buttons replaced as the page changes. A
// keyboard user's focus must then land on the nearest control still there
// (the same cell of the same record where the table was redrawn), not fall
// back to the top of the page. A control disabled while its work runs keeps
// the place until it is replaced. Only focus shown with a ring is kept (a
// button clicked with the mouse has none); it is carried on, never taken back.
let focusSpot = null;

function rememberFocus(el) {
  const tr = el.closest('#rows tr[data-id]');
  const chain = [];
  for (let p = el.parentElement; p; p = p.parentElement) chain.push(p);
  focusSpot = { el, chain, id: tr ? tr.dataset.id : null, col: tr ? el.closest('td').cellIndex : -1 };
}

function noteFocus(e) {
  if (e.target instanceof Element && e.target.matches(':focus-visible')) rememberFocus(e.target);
  else focusSpot = null;
}

function noteBlur(e) {
  const spot = focusSpot;
  if (!spot || e.target !== spot.el) return;
  setTimeout(() => {
    if (focusSpot !== spot) return;
    // Still there and usable: the user moved away on purpose.
    if (rendered(spot.el) && !spot.el.disabled) focusSpot = null;
    else keepFocus();
  }, 0);
}

function keepFocus() {
  const spot = focusSpot;
  if (!spot) return;
  const active = document.activeElement;
  if (active !== null && active !== document.body && active !== spot.el) return;
  if (rendered(spot.el)) return;
  let next = null;
  if (spot.id !== null) {
    const tr = [...$('rows').rows].find((r) => r.dataset.id === spot.id);
    if (tr) next = (tr.cells[spot.col] && firstFocusable(tr.cells[spot.col])) || firstFocusable(tr);
  }
  for (const p of spot.chain) {
    if (next) break;
    if (rendered(p)) next = firstFocusable(p);
  }
  next = next || $('acct');
  next.focus();
  // Focus moved by script need not count as keyboard focus; it still is.
  rememberFocus(next);
}

// At either end of the history the button just used is disabled for good;
// the other one takes the focus.
function pagerFocus(used, other) {
  if (used.disabled && (document.activeElement === used || document.activeElement === document.body)) other.focus();
}

// Escape steps out of the account view, back to where the account button is.
function onEscape(e) {
  if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing) return;
  if (currentView() !== 'account') return;
  e.preventDefault();
  const hadFocus = $('account').contains(document.activeElement) || document.activeElement === document.body;
  toggleView();
  if (hadFocus) $('acct').focus();
}

export function initFocus() {
  document.addEventListener('focusin', noteFocus);
  document.addEventListener('focusout', noteBlur);
  new MutationObserver(() => setTimeout(keepFocus, 0)).observe(document.body, {
    subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'hidden', 'disabled'],
  });
  document.addEventListener('keydown', onEscape);
  document.addEventListener('keydown', onTab);
  // After the page has turned (the pager's own handlers come later).
  $('prev').addEventListener('click', () => setTimeout(pagerFocus, 0, $('prev'), $('next')));
  $('next').addEventListener('click', () => setTimeout(pagerFocus, 0, $('next'), $('prev')));
}
