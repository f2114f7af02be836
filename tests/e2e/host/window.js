// The window, the page and the bridge as the application starts.
async (host) => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const w = await host.window();
  check(w.title === 'Orlinex — 本地图片压缩', 'title: ' + w.title);
  check(w.contentWidth === 920 && w.contentHeight === 680, `content ${w.contentWidth}x${w.contentHeight}`);
  check(w.minContentWidth === 640 && w.minContentHeight === 480, 'minimum size');
  check(w.resizable, 'resizable');

  // The page and its logo come from the application origin.
  check(location.href === 'orlinex://localhost/index.html', 'page address ' + location.href);
  check(document.documentElement.lang === 'zh-CN', 'language');
  const logo = document.querySelector('img[src="logo.png"]');
  check(logo, 'logo element');
  await host.waitFor(() => logo.complete && logo.naturalWidth > 0, 5000);
  check(logo.naturalWidth === 256 && logo.naturalHeight === 256, 'logo size');
  const other = await fetch('/no/such/thing.js');
  check(other.headers.get('Content-Type') === 'text/html', 'unknown path answers with the page');
  const png = await fetch('logo.png?v=1');
  check(png.headers.get('Content-Type') === 'image/png', 'logo with a query');

  // The invoke function exists before the page's script and refuses unknown names.
  const invoke = window.orlinex.invoke;
  const refusal = await invoke('Compress_Image', {}).then(() => 'resolved', (e) => e);
  check(refusal === 'Command Compress_Image not found', 'unknown command: ' + refusal);
  const missing = await invoke('compress_image', {}).then(() => 'resolved', (e) => e);
  check(missing === 'invalid args `data` for command `compress_image`: command compress_image missing required key data',
        'missing data: ' + missing);
  return { content: [w.contentWidth, w.contentHeight] };
}
