// Tab past the last control comes back to the first, Shift+Tab before the
// first goes to the last, twice round each way, and the focus never leaves the
// page: in the compression view (with the pager when the history has one,
// else ending at "清空记录"), in the account view, and in the compare view.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const active = () => document.activeElement;
  const describe = (el) => (el ? el.tagName + (el.id ? '#' + el.id : '') + ' ' + (el.textContent || '').trim().slice(0, 20) : 'null');
  // One key, then the focus somewhere else inside the page.
  const press = async (key) => {
    const before = active();
    await host.key(key);
    await host.waitFor(() => active() !== before, 3000)
      .catch(() => check(false, key + ' left the focus on ' + describe(before)));
    check(document.hasFocus() && active() !== document.body, key + ' from ' + describe(before) + ' left the page');
  };
  // Presses `key` until `el` has the focus, at most 30 times.
  const reach = async (el, key) => {
    for (let i = 0; i < 30 && active() !== el; i++) await press(key);
    check(active() === el, 'reached ' + describe(el) + ', focus is on ' + describe(active()));
  };
  // Twice round forwards, then twice round backwards.
  const goRound = async (what, first, last) => {
    await reach(first, 'Tab');
    for (let round = 1; round <= 2; round++) {
      await reach(last, 'Tab');
      await press('Tab');
      check(active() === first, what + ': Tab from the last control, round ' + round + ', went to ' + describe(active()));
    }
    for (let round = 1; round <= 2; round++) {
      await press('shift+Tab');
      check(active() === last, what + ': Shift+Tab from the first control, round ' + round + ', went to ' + describe(active()));
      await reach(first, 'shift+Tab');
    }
  };
  await host.waitFor(() => sessionKnown, 5000);
  const seeded = history.length;

  if (seeded === 0) {
    // An empty history: the last control is "清空记录".
    check(!$('emptyHint').hidden && $('pager').hidden, 'empty history shown');
    await goRound('compression view, empty', $('acct'), $('clear'));
    // The account view, signed out.
    await reach($('acct'), 'shift+Tab');
    await host.key('Return');
    await host.waitFor(() => view === 'account' && !$('login').classList.contains('hidden'), 3000);
    await goRound('account view', $('acct'), $('sendCode'));
    await host.key('Escape');
    await host.waitFor(() => view === 'home' && active() === $('acct'), 3000);
    return { seeded };
  }

  // One more file than a page holds: the pager is there, its "下一页" last.
  await reach($('drop'), 'Tab');
  await host.chooseFiles([files + '/photo.png']);
  await host.key('Return');
  await host.waitFor(() => history.length === seeded + 1 && lists.size === 0 && !$('pager').hidden, 60000);
  check($('prev').disabled && !$('next').disabled, 'first page of two');
  await goRound('compression view with the pager', $('acct'), $('next'));

  // The compare view, opened from the new record's name: modal, so its own
  // controls go round, from "适应窗口" to the split handle.
  const opener = $('rows').rows[0].querySelector('button.cmpopen');
  check(opener !== null, 'the new record opens the compare view');
  await reach(opener, 'shift+Tab');
  await host.key('Return');
  await host.waitFor(() => !$('compare').hidden && active() === $('cmpHandle'), 5000);
  await goRound('compare view', $('cmpFit'), $('cmpHandle'));
  await host.key('Escape');
  await host.waitFor(() => $('compare').hidden && active() === opener, 3000);
  return { seeded };
}
