// Everything with the keyboard alone, as a person who uses no mouse: not one
// click. Tab order, the focus ring, the slider and the lossless box, Ctrl+O
// and Enter/Space on the drop zone, a download, the pager, signing in, an
// upload, Escape out of the account view, clearing the history.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const downloads = (await host.window()).downloads;
  const toasts = [];
  new MutationObserver(() => toasts.push($('toast').textContent)).observe($('toast'), { childList: true });
  const active = () => document.activeElement;
  const describe = (el) => (el ? el.tagName + (el.id ? '#' + el.id : '') + ' ' + (el.textContent || '').trim().slice(0, 20) : 'null');
  // The accent ring, 2 px.
  const ring = (el) => {
    const s = getComputedStyle(el);
    return s.outlineStyle === 'solid' && s.outlineColor === 'rgb(79, 140, 255)' && s.outlineWidth === '2px';
  };
  const checkRing = async () => {
    const el = active();
    await host.waitFor(() => ring(el), 2000).catch(() => check(false, 'no focus ring on ' + describe(el) + ': ' +
      getComputedStyle(el).outline + (el.matches(':focus-visible') ? '' : ', not :focus-visible') + ' after ' + order.map(describe).join(', ')));
  };
  // Presses Tab (or Shift+Tab) until `target` has the focus, at most 40 times.
  const tabTo = async (target, key = 'Tab') => {
    const el = typeof target === 'function' ? target : () => target;
    for (let i = 0; i < 40 && active() !== el(); i++) {
      const before = active();
      await host.key(key);
      await host.waitFor(() => active() !== before, 2000).catch(() => {});
    }
    check(active() === el() && el() !== null, 'reached ' + describe(el()) + ', focus is on ' + describe(active()));
    await checkRing();
  };
  const cell = (i, col) => $('rows').rows[i].cells[col];

  // Tab order of the compression view, signed out, no history: the page
  // starts with nothing focused.
  await host.waitFor(() => sessionKnown, 5000);
  const order = [];
  for (let i = 0; i < 11; i++) {
    const before = active();
    await host.key('Tab');
    await host.waitFor(() => active() !== before, 3000);
    order.push(active());
    await checkRing();
  }
  check(order.map((el) => el.id).join() === 'acct,q,lossless,keepAnimation,maxSide,targetSize,metadata,saveTo,drop,saveAll,clear', 'tab order: ' + order.map(describe).join(' | '));

  // The slider moves with the arrow keys, the box flips with Space.
  await tabTo($('q'), 'shift+Tab');
  await host.key('Right');
  await host.waitFor(() => $('q').value === '83' && $('qv').textContent === '83', 3000);
  await host.key('Left');
  await host.waitFor(() => $('q').value === '82' && $('qv').textContent === '82', 3000);
  await tabTo($('lossless'));
  await host.key('space');
  await host.waitFor(() => $('lossless').checked, 3000);
  await host.key('space');
  await host.waitFor(() => !$('lossless').checked, 3000);

  // Ctrl+O opens the chooser from anywhere, here with the box focused.
  await host.chooseFiles([files + '/photo.jpg']);
  await host.key('ctrl+o');
  await host.waitFor(() => history.length === 1, 60000);
  check(history[0].name === 'photo.webp', 'Ctrl+O compressed ' + history[0].name);

  // Enter and Space on the drop zone open the same chooser.
  await tabTo($('drop'));
  await host.chooseFiles([files + '/photo.png', files + '/anim.gif']);
  await host.key('Return');
  await host.waitFor(() => history.length === 3, 60000);
  await host.chooseFiles([files + '/photo.webp', files + '/photo.jpg', files + '/photo.png']);
  await host.key('space');
  await host.waitFor(() => history.length === 6, 60000);
  check(window.scrollY === 0 || active() === $('drop'), 'Space did not scroll the page away');
  check($('pageInfo').textContent === '第 1 / 2 页 · 共 6 条', $('pageInfo').textContent);

  // A download link saves with Enter.
  await tabTo(() => cell(0, 6).querySelector('a'));
  const name = $('rows').rows[0].cells[0].textContent;
  await host.key('Return');
  await host.waitFor(async () => (await host.listDir(downloads)).includes(name), 10000);

  // The pager: at the last page "下一页" is disabled and the focus goes to
  // "上一页" rather than back to the top of the page; and the other way.
  await tabTo($('next'));
  await host.key('Return');
  await host.waitFor(() => $('pageInfo').textContent === '第 2 / 2 页 · 共 6 条', 3000);
  await host.waitFor(() => active() === $('prev'), 3000);
  await host.key('Return');
  await host.waitFor(() => $('pageInfo').textContent === '第 1 / 2 页 · 共 6 条', 3000);
  await host.waitFor(() => active() === $('next'), 3000);

  // The account button, backwards through the page; Enter opens the view.
  await tabTo($('acct'), 'shift+Tab');
  await host.key('Return');
  await host.waitFor(() => view === 'account' && !$('login').classList.contains('hidden'), 3000);
  check(active() === $('acct') && $('acct').textContent === '← 返回压缩', 'still on the account button');
  // Sign in: the fake service's development link fills the code in.
  await tabTo($('email'));
  await host.type('keys@example.com');
  await tabTo($('sendCode'));
  await host.key('Return');
  await host.waitFor(() => !$('step2').classList.contains('hidden') && $('token').value !== '', 10000);
  await tabTo($('doLogin'));
  await host.key('Return');
  await host.waitFor(() => toasts.includes('登录成功'), 10000);
  // The sign-in card is gone; the focus went to the account card, not the top.
  await host.waitFor(() => active() === $('logout'), 3000);
  await host.waitFor(() => $('mePlan').textContent === 'FREE 档', 5000);

  // Escape leaves the account view, back on the account button.
  await host.key('Escape');
  await host.waitFor(() => view === 'home' && !$('home').classList.contains('hidden'), 3000);
  check(active() === $('acct') && $('acct').textContent === '账户 · keys@example.com', 'back on ' + describe(active()));

  // An upload with Enter; the row is redrawn and the focus stays in its cell.
  const uploaded = $('rows').rows[1].dataset.id;
  await tabTo(() => cell(1, 7).querySelector('button'));
  toasts.length = 0;
  await host.key('Return');
  await host.waitFor(() => toasts.includes('已上传云图床'), 20000);
  const link = cell(1, 7).querySelector('a');
  check($('rows').rows[1].dataset.id === uploaded && link && link.textContent === '已上传↗', 'link shown');
  await host.waitFor(() => active() === link, 3000).catch(() => check(false, 'focus after the upload on ' + describe(active())));

  // Ctrl+O from the account view goes back to the compression view.
  await tabTo($('acct'), 'shift+Tab');
  await host.key('Return');
  await host.waitFor(() => view === 'account', 3000);
  await host.chooseFiles([files + '/anim.gif']);
  await host.key('ctrl+o');
  await host.waitFor(() => history.length === 7, 60000);
  check(view === 'home', 'compression view shown');
  // Escape in the compression view changes nothing.
  await host.key('Escape');
  check(view === 'home', 'Escape at home stays home');

  // "清空记录" with Enter, confirmed.
  await tabTo($('clear'));
  await host.answerConfirm(true);
  await host.key('Return');
  await host.waitFor(() => history.length === 0 && $('rows').rows.length === 0, 10000);
  return { order: order.map((el) => el.id), downloads: await host.listDir(downloads), toasts };
}
