// A control clicked with the mouse shows no focus ring; the next Tab shows
// the accent ring on the control it reaches.
async (host) => {
  const { check, $ } = host;
  const outline = (el) => { const s = getComputedStyle(el); return s.outlineStyle + ' ' + s.outlineWidth + ' ' + s.outlineColor; };
  await host.click('header h1');
  for (const id of ['clear', 'acct', 'acct']) {
    await host.click('#' + id);
    await host.waitFor(() => document.activeElement === $(id), 3000);
    check(getComputedStyle($(id)).outlineStyle === 'none', id + ' clicked: ' + outline($(id)));
  }
  check(view === 'home', 'clicked twice, back home');
  await host.key('Tab');
  await host.waitFor(() => document.activeElement === $('q'), 3000)
    .catch(() => check(false, 'Tab went to ' + document.activeElement.id));
  await host.waitFor(() => outline($('q')) === 'solid 2px rgb(79, 140, 255)', 3000);
  check(getComputedStyle($('acct')).outlineStyle === 'none', 'no ring left on the button');
  return outline($('q'));
}
