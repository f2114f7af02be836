// Nothing makes the web view leave the page, and no other page reaches the bridge.
async (host) => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  sessionStorage.setItem('marker', 'still here');
  const a = document.createElement('a');
  a.href = 'http://127.0.0.1:9/elsewhere'; a.textContent = 'away';
  a.style.cssText = 'position:fixed;left:20px;top:60px;z-index:99999;background:#fff;padding:8px';
  document.body.append(a);
  await host.click(a);
  const blank = document.createElement('a');
  blank.href = 'javascript:document.title="hijacked"'; blank.target = '_blank'; blank.textContent = 'js';
  blank.style.cssText = 'position:fixed;left:20px;top:110px;z-index:99999;background:#fff;padding:8px';
  document.body.append(blank);
  await host.click(blank);
  location.href = 'file:///etc/passwd';
  // A round trip through the host shows that those navigations were settled.
  await window.orlinex.invoke('nope', {}).catch(() => {});
  check(location.href === 'orlinex://localhost/index.html', 'left for ' + location.href);
  check(sessionStorage.getItem('marker') === 'still here', 'page was reloaded');
  check(document.title === 'Orlinex', 'title changed');
  // The page's own calls go through.
  const envelope = new Uint8Array([4, 0, 0, 0, 110, 111, 112, 101, 2, 0, 0, 0, 123, 125, 0, 0, 0, 0]);
  const own = await fetch('/.invoke', { method: 'POST', body: envelope }).then((r) => r.arrayBuffer());
  check(new TextDecoder().decode(new Uint8Array(own).subarray(1)) === 'Command nope not found', 'own call');
  return 'ok';
}
