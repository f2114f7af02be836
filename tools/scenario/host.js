// The `host` object handed to a scenario script. Actions that need the real
// window (pointer, keyboard, file chooser, dialogs, drops, screenshots, files)
// go to the harness through its message handler and resolve when done.
const post = (msg) => window.webkit.messageHandlers.orlinexTest.postMessage(msg);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const centre = (selector) => {
  const el = typeof selector === 'string' ? document.querySelector(selector) : selector;
  if (!el) throw new Error('no element matches ' + selector);
  el.scrollIntoView({ block: 'center', inline: 'center' });
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
};
const CLOUD = 'http://127.0.0.1:18765';
const host = {
  // Small helpers every scenario uses.
  check(cond, what) { if (!cond) throw new Error(what); },
  $: (id) => document.getElementById(id),
  // The texts the page's toast shows from now on, in order.
  watchToasts() {
    const seen = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => seen.push(el.textContent)).observe(el, { childList: true });
    return seen;
  },
  // A click with the pointer parked on the title first, as a person moves the
  // mouse between targets: a fresh window can lose its very first click.
  async parkedClick(selector) { await host.click('header h1'); await host.click(selector); },
  // The fake cloud service's switches and the requests it has seen.
  cloud: {
    base: CLOUD,
    async ctl(name, body = {}) {
      return (await fetch(CLOUD + '/_control/' + name, { method: 'POST', body: JSON.stringify(body) })).json();
    },
    async requests() { return (await (await fetch(CLOUD + '/_control/requests')).json()).requests; },
  },
  async click(selector) { const p = centre(selector); await post({ op: 'click', x: p.x, y: p.y }); await pause(30); },
  // Presses button 1 at the first of `points` (view coordinates), moves through
  // the rest `gap` ms apart and releases at the last.
  async drag(points, gap = 16) { await post({ op: 'drag', points, pause: gap }); await pause(30); },
  async type(text) { await post({ op: 'type', text: String(text) }); await pause(30); },
  async key(name) { await post({ op: 'key', name: String(name) }); await pause(30); },
  async chooseFiles(paths) { await post({ op: 'chooseFiles', paths }); },
  // The next answer of the folder chooser: a folder, or null for a cancel.
  async chooseFolder(path) { await post({ op: 'chooseFolder', path: path ?? null }); },
  async answerConfirm(value) { await post({ op: 'answerConfirm', value: !!value }); },
  async dropFiles(selector, paths) { const p = centre(selector); await post({ op: 'drop', x: p.x, y: p.y, paths }); },
  async realDrag(selector, paths) { const p = centre(selector); await post({ op: 'realDrag', x: p.x, y: p.y, paths }); },
  async dragOver(selector) { const p = centre(selector); await post({ op: 'dragOver', x: p.x, y: p.y }); },
  async dragLeave() { await post({ op: 'dragLeave' }); },
  async screenshot(path) { await post({ op: 'screenshot', path }); },
  async readFile(path) { return post({ op: 'readFile', path }); },
  async writeFile(path, base64) { await post({ op: 'writeFile', path, base64 }); },
  async removeFile(path) { await post({ op: 'removeFile', path }); },
  async listDir(path) { return post({ op: 'listDir', path }); },
  async grepDir(path, text) { return post({ op: 'grepDir', path, text }); },
  async window() { return post({ op: 'window' }); },
  async env(name) { return post({ op: 'env', name }); },
  // The compression lane: {threads, inFlight, peak} (calls compressing at once).
  async compressionStats() { return post({ op: 'compressionStats' }); },
  // Runs a program to its end: { status, stdout, stderr }. "@orlinex" is the application.
  async run(argv) { return post({ op: 'run', argv: argv.map(String) }); },
  // Starts a program and leaves it running.
  async spawn(argv) { await post({ op: 'spawn', argv: argv.map(String) }); },
  async close() { await post({ op: 'close' }); },
  async waitFor(expression, ms = 10000) {
    const deadline = Date.now() + ms;
    for (;;) {
      let value;
      try { value = typeof expression === 'function' ? await expression() : (0, eval)(expression); } catch (e) { value = undefined; }
      if (value) return value;
      if (Date.now() > deadline) throw new Error('timed out after ' + ms + ' ms waiting for: ' + expression);
      await pause(20);
    }
  },
};
// The page's state and actions by the names scenarios use, read live from the
// page's own modules (an import of the same address gives the same module):
// the history's records and page shown, the lists being processed, the
// session token and whether it is known, the view shown, and a few actions.
{
  const [store, runner, session, view] = await Promise.all(
    ['/history.js', '/runner.js', '/session.js', '/view.js'].map((path) => import(path)));
  const names = {
    history: () => store.records,
    page: () => store.page,
    lists: () => runner.lists,
    session: () => session.currentToken(),
    sessionKnown: () => session.sessionSettled(),
    view: () => view.currentView(),
    render: () => view.render,
    toast: () => view.toast,
    sendCode: () => session.sendCode,
    doLogin: () => session.doLogin,
  };
  for (const [name, get] of Object.entries(names)) Object.defineProperty(window, name, { get, configurable: true });
}
