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
  return 'ok';
}
