// The page as a screen reader meets it: its tree read through AT-SPI from the
// web process (atspi_probe.py), in both views, signed out and in, with a
// history of two pages. Every focusable control has a role and a name; the
// slider, the drop zone, the table and the live regions say what they are;
// the texts of a toast and of a page change reach the tree; the account
// button, the drop zone, an upload button and the pager work through the
// AT-SPI action interface.
async (host) => {
  const { check, $ } = host;
  const scripts = await host.env('ORLINEX_TEST_SCRIPTS');
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const files = await host.env('ORLINEX_TEST_FILES');
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const toasts = [];
  new MutationObserver(() => toasts.push($('toast').textContent)).observe($('toast'), { childList: true });

  // One probe run. The probe takes the page's document from a focus event out
  // of the page, as a screen reader does; the focus is moved for it until it
  // has one, then put back.
  let runs = 0;
  const probe = async (...args) => {
    const ready = work + '/atspi-ready-' + ++runs;
    let settled = false;
    const run = host.run(['/usr/bin/python3', scripts + '/page/atspi_probe.py', '--ready', ready, ...args])
      .finally(() => { settled = true; });
    await host.waitFor(async () => settled || (await host.readFile(ready)) !== null, 30000);
    const back = document.activeElement;
    for (let i = 0; !settled && i < 240; i++) {
      $('acct').blur();
      $('acct').focus();
      await pause(250);
    }
    const result = await run;
    if (back && back !== document.body) back.focus();
    check(result.status === 0, 'probe ' + args.join(' ') + ': ' + result.stderr.slice(-1500));
    return JSON.parse(result.stdout);
  };
  const press = (role, name) => probe('press', role, name);
  const byId = (nodes, id) => nodes.find((n) => n.attributes.id === id) || {};
  const show = (n) => n.role + ' "' + n.name + '" #' + (n.attributes.id || '');

  // Every control a keyboard reaches is in the tree, with a role and a name.
  const FOCUSABLE_IN_PAGE = 'a[href], button:not([disabled]), input:not([disabled]):not([hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  const tree = async (where) => {
    const nodes = await probe('tree');
    const controls = nodes.filter((n) => n.states.includes('focusable') && n.states.includes('showing') && n.role !== 'document web');
    for (const n of controls) {
      check(!['unknown', 'invalid', 'section', 'panel', 'filler', 'label'].includes(n.role), where + ': no control role: ' + show(n));
      check(n.name.trim() !== '', where + ': no name: ' + show(n) + ' ' + JSON.stringify(n.attributes));
    }
    const inPage = [...document.querySelectorAll(FOCUSABLE_IN_PAGE)].filter((el) => el.getClientRects().length > 0);
    check(controls.length === inPage.length, where + ': ' + controls.length + ' controls in the tree, ' + inPage.length +
      ' in the page: ' + controls.map(show).join(' | '));
    return nodes;
  };

  await host.waitFor(() => sessionKnown, 5000);

  // The compression view, signed out, empty.
  let nodes = await tree('home');
  check(byId(nodes, 'acct').role === 'push button' && byId(nodes, 'acct').name === '登录 / 云图床', 'account button');
  check(byId(nodes, 'acct').actions.includes('press'), 'account button can be pressed');
  const slider = byId(nodes, 'q');
  check(slider.role === 'slider' && slider.name === '质量' && slider.value === 82, 'slider: ' + JSON.stringify(slider));
  check(byId(nodes, 'lossless').role === 'check box' && byId(nodes, 'lossless').name === '无损模式', 'lossless box');
  const drop = byId(nodes, 'drop');
  check(drop.role === 'push button' && drop.name === '选择要压缩的图片（也可把图片拖到这里或粘贴）' && drop.actions.includes('press'), 'drop zone: ' + show(drop));
  const table = nodes.find((n) => n.role === 'table');
  check(table && table.name === '压缩记录', 'table named by its heading');
  const heads = nodes.filter((n) => n.role === 'column header').map((n) => n.text);
  check(heads.join('|') === '文件|原始|压缩后|节省|尺寸|时间|本地|云图床', 'column headers: ' + heads);
  const live = byId(nodes, 'toast');
  check(live.role === 'status bar' && live.attributes.live === 'polite', 'toast is a polite live region: ' + JSON.stringify(live));

  // The account button pressed through AT-SPI switches the view.
  await press('push button', '登录 / 云图床');
  await host.waitFor(() => view === 'account' && !$('account').classList.contains('hidden'), 5000);
  nodes = await tree('account, signed out');
  check(byId(nodes, 'acct').name === '返回压缩', 'the arrow is not read: ' + byId(nodes, 'acct').name);
  check(byId(nodes, 'email').role === 'entry' && byId(nodes, 'email').name === '邮箱', 'address field');
  check(byId(nodes, 'loginMsg').attributes.live === 'polite', 'sign-in messages are spoken');

  // A toast's text is in the tree, in the live region.
  await press('push button', '发送登录码');
  check(toasts.includes('邮箱格式不对'), 'toast shown: ' + toasts);
  nodes = await probe('tree');
  check(byId(nodes, 'toast').text === '邮箱格式不对', 'toast text in the tree: ' + JSON.stringify(byId(nodes, 'toast')));

  // Signed in (through the page's own functions: not what is tested here).
  $('email').value = 'a11y@example.com';
  await sendCode();
  await doLogin();
  await host.waitFor(() => !$('me').classList.contains('hidden'), 10000);
  nodes = await tree('account, signed in');
  check(byId(nodes, 'logout').name === '退出登录', 'sign-out button');

  // Back, then six files through the drop zone's press action.
  await press('push button', '返回压缩');
  await host.waitFor(() => view === 'home', 5000);
  await host.chooseFiles(['photo.jpg', 'photo.png', 'anim.gif', 'photo.webp', 'photo.jpg', 'photo.png'].map((f) => files + '/' + f));
  await press('push button', '选择要压缩的图片（也可把图片拖到这里或粘贴）');
  await host.waitFor(() => history.length === 6 && $('rows').rows.length === 5, 120000);

  // An upload button named with its file, pressed.
  const first = $('rows').rows[0].cells[0].textContent;
  toasts.length = 0;
  await press('push button', '上传 ' + first);
  await host.waitFor(() => toasts.includes('已上传云图床'), 20000);

  // The history's controls say which file they are for.
  nodes = await tree('home with history');
  const names = [...$('rows').rows].map((tr) => tr.cells[0].textContent);
  const links = nodes.filter((n) => n.role === 'link').map((n) => n.name);
  check(names.every((n) => links.includes('下载 ' + n)), 'download links: ' + links);
  check(links.includes('已上传，在浏览器中打开 ' + first), 'cloud link: ' + links);
  const uploads = nodes.filter((n) => n.role === 'push button' && n.name.startsWith('上传 ')).map((n) => n.name);
  check(uploads.join('|') === names.slice(1).map((n) => '上传 ' + n).join('|'), 'upload buttons: ' + uploads);
  check(byId(nodes, 'pageInfo').role === 'status bar' && byId(nodes, 'pageInfo').text === '第 1 / 2 页 · 共 6 条', 'pager line');

  // Turning the page: the new line is in the live region.
  await press('push button', '下一页');
  await host.waitFor(() => $('pageInfo').textContent === '第 2 / 2 页 · 共 6 条', 5000);
  nodes = await probe('tree');
  check(byId(nodes, 'pageInfo').text === '第 2 / 2 页 · 共 6 条', 'new page line in the tree: ' + JSON.stringify(byId(nodes, 'pageInfo')));
  return { runs };
}
