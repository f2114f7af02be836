// The page as it loads, signed out: skeleton, static texts, the key style
// rules, the view switch, the toast, and screenshots of both views to look at.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const css = (el, prop) => getComputedStyle(typeof el === 'string' ? $(el) : el).getPropertyValue(prop).trim();
  const text = (id) => $(id).textContent.trim();
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const shots = (await host.env('ORLINEX_SCREENSHOT_DIR')) || (await host.env('ORLINEX_TEST_WORKDIR'));

  // Document and header.
  check(document.documentElement.lang === 'zh-CN', 'lang');
  check(document.title === 'Orlinex', 'title');
  check(document.querySelector('meta[name=viewport]').content === 'width=device-width, initial-scale=1', 'viewport');
  check(document.characterSet === 'UTF-8', 'charset');
  const logo = document.querySelector('header img');
  await host.waitFor(() => logo.complete && logo.naturalWidth > 0, 5000);
  check(logo.naturalWidth === 256 && logo.naturalHeight === 256, 'logo.png is 256 × 256');
  check(logo.alt === 'Orlinex', 'logo alt');
  const box = logo.getBoundingClientRect();
  check(box.width === 30 && box.height === 30, 'logo shown at 30 × 30');
  check(css(logo, 'border-radius') === '7px', 'logo radius');
  check(document.querySelector('header h1').textContent === 'Orlinex', 'heading');
  check(text('sub') === '本地压缩 · 离线 · 免费' && $('sub').classList.contains('mut'), 'subtitle');
  check(text('acct') === '登录 / 云图床', 'account label signed out');

  // Static content of the compression view.
  check($('q').min === '1' && $('q').max === '100' && $('q').value === '82' && text('qv') === '82', 'slider');
  check(!$('lossless').checked, 'lossless unchecked');
  check($('file').hidden && $('file').accept === 'image/*' && $('file').multiple, 'file input');
  check($('drop').textContent.replace(/\s+/g, ' ').trim() ===
    '把图片拖到这里或粘贴，或 点击选择 支持 JPEG / PNG / GIF / WebP / HEIC / AVIF → WebP · 可连续添加', 'drop zone text: ' + $('drop').textContent);
  check(text('clear') === '清空记录', 'clear button');
  const heads = [...document.querySelectorAll('thead th')].map((th) => th.textContent);
  check(heads.join('|') === '文件|原始|压缩后|节省|尺寸|时间|本地|云图床', 'column heads ' + heads);
  check($('rows').children.length === 0, 'no rows');
  check(!$('emptyHint').hidden && text('emptyHint') === '还没有记录，拖张图进来试试。', 'empty hint');
  check($('account').classList.contains('hidden') && css('account', 'display') === 'none', 'account view hidden');

  // Colour tokens and the fixed colours of the key rules.
  const tokens = { '--bg': '#0f1115', '--card': '#171a21', '--line': '#262b36', '--fg': '#e8ebf0', '--mut': '#8b93a3', '--acc': '#4f8cff', '--ok': '#36c275' };
  for (const [name, value] of Object.entries(tokens)) check(css(document.documentElement, name) === value, name);
  check(css(document.body, 'background-color') === 'rgb(15, 17, 21)' && css(document.body, 'color') === 'rgb(232, 235, 240)', 'body colours');
  check(css(document.body, 'font-size') === '15px' && css(document.body, 'margin-top') === '0px', 'body font size, margin');
  const family = css(document.body, 'font-family');
  check(/-apple-system, BlinkMacSystemFont, "?Segoe UI"?, "?PingFang SC"?, "?WenQuanYi Micro Hei"?, sans-serif/.test(family), 'font stack ' + family);
  check(css('home', 'box-sizing') === 'border-box', 'border-box sizing');

  // The pager is hidden by its flag although its rule makes it a flex row.
  check($('pager').hidden && css('pager', 'display') === 'none', 'hidden pager not displayed');

  // Drop zone, plain and with files dragged over it.
  check(css('drop', 'border-top-style') === 'dashed' && css('drop', 'border-top-width') === '2px', 'drop border');
  check(css('drop', 'border-top-color') === 'rgb(38, 43, 54)' && css('drop', 'padding-top') === '42px', 'drop colour, padding');
  check(css('drop', 'border-top-left-radius') === '14px' && css('drop', 'text-align') === 'center', 'drop radius, centring');
  check(css('drop', 'color') === 'rgb(139, 147, 163)', 'drop text colour');
  check(css(document.querySelector('#drop label'), 'color') === 'rgb(79, 140, 255)', 'picker label colour');
  await host.dragOver('#drop');
  await host.waitFor(() => $('drop').classList.contains('over'), 5000);
  await host.waitFor(() => css('drop', 'border-top-color') === 'rgb(79, 140, 255)', 2000);
  await host.waitFor(() => css('drop', 'background-color') === 'rgba(79, 140, 255, 0.06)' && css('drop', 'color') === 'rgb(232, 235, 240)', 2000);
  await host.dragLeave();
  await host.waitFor(() => !$('drop').classList.contains('over'), 5000);
  await host.waitFor(() => css('drop', 'border-top-color') === 'rgb(38, 43, 54)', 2000);

  // Toast: fixed near the bottom, invisible and click-through until shown.
  check(css('toast', 'position') === 'fixed' && css('toast', 'bottom') === '18px', 'toast position');
  check(css('toast', 'opacity') === '0' && css('toast', 'pointer-events') === 'none', 'toast hidden');
  check(css('toast', 'background-color') === 'rgb(34, 40, 52)', 'toast background');
  await host.screenshot(shots + '/page-home.png');

  // Two toasts within 2200 ms: the second replaces the text at once and
  // keeps the toast up for 2200 ms from its own call.
  toast('第一条');
  const first = performance.now();
  check($('toast').classList.contains('show') && text('toast') === '第一条', 'first toast shown');
  await pause(1200);
  toast('第二条 <b>x</b>');
  const second = performance.now();
  check(text('toast') === '第二条 <b>x</b>' && $('toast').children.length === 0, 'second toast replaces the text, as text');
  await pause(first + 2200 + 400 - performance.now());
  check($('toast').classList.contains('show'), 'still shown after the first toast would have ended');
  await host.waitFor(() => !$('toast').classList.contains('show'), 3000);
  const shownFor = performance.now() - second;
  check(shownFor >= 2150 && shownFor < 2900, 'second toast lasted ' + Math.round(shownFor) + ' ms');
  await host.waitFor(() => css('toast', 'opacity') === '0', 2000);

  // View switch, signed out: no request goes out, the label and subtitle follow.
  await click('#acct');
  check($('home').classList.contains('hidden') && !$('account').classList.contains('hidden'), 'account view shown');
  check(text('acct') === '← 返回压缩' && text('sub') === '用户中心', 'label and subtitle in the account view');
  check(!$('login').classList.contains('hidden') && $('me').classList.contains('hidden'), 'sign-in card while signed out');
  check($('step2').classList.contains('hidden'), 'step 2 hidden');
  check(css('login', 'background-color') === 'rgb(23, 26, 33)' && css('login', 'border-top-left-radius') === '12px', 'card look');
  check(css('sendCode', 'background-color') === 'rgb(79, 140, 255)' && css('sendCode', 'color') === 'rgb(255, 255, 255)', 'primary button');
  check(css('email', 'background-color') === 'rgb(13, 15, 20)', 'text input background');
  check(text('sendCode') === '发送登录码' && $('token').placeholder === '粘贴邮件链接里 token= 后面的内容（或整条链接）', 'sign-in texts');
  const plans = [...document.querySelectorAll('.plan')].map((p) => p.textContent.replace(/\s+/g, ''));
  check(plans.join('|') === 'Free50张·全球CDN当前|Pro10万张·更高额度购买（即将上线）|Biz无限·中国加速购买（即将上线）', 'plans ' + plans);
  check([...document.querySelectorAll('.plan button')].every((b) => b.disabled), 'plan buttons disabled');
  await host.screenshot(shots + '/page-account.png');
  await click('#acct');
  check(!$('home').classList.contains('hidden') && $('account').classList.contains('hidden'), 'back to compression');
  check(text('acct') === '登录 / 云图床' && text('sub') === '本地压缩 · 离线 · 免费', 'label and subtitle back');
  return { screenshots: [shots + '/page-home.png', shots + '/page-account.png'], family };
}
