// The page runs its own scripts only: an inline script, eval and a script
// from elsewhere are refused, while the host's injected members (the bridge
// and the drop hand-over) work under the same policy.
async (host) => {
  const { check } = host;
  const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
  check(policy && /script-src 'self'(;|$)/.test(policy.content), 'policy: ' + (policy && policy.content));
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));

  const inline = document.createElement('script');
  inline.textContent = 'window.inlineRan = true;';
  document.body.append(inline);
  let evalRan = false;
  try { evalRan = (0, eval)('true'); } catch (_) { /* refused */ }
  const data = document.createElement('script');
  data.src = 'data:text/javascript,window.dataRan=true';
  const dataSettled = new Promise((resolve) => { data.onerror = resolve; data.onload = resolve; });
  document.body.append(data);
  await dataSettled;
  await host.waitFor(() => violations.length >= 3, 5000).catch(() => {});
  check(window.inlineRan === undefined, 'an inline script ran');
  check(!evalRan, 'eval ran');
  check(window.dataRan === undefined, 'a script from elsewhere ran');
  check(violations.every((d) => d.startsWith('script-src')), 'violations: ' + violations);

  // The page's own modules loaded; the injected members are in place and work.
  check(typeof window.orlinex.drag === 'function' && typeof window.orlinex.received === 'function', 'drop members');
  const refusal = await window.orlinex.invoke('no_such_command', {}).then(() => 'resolved', (e) => e);
  check(refusal === 'Command no_such_command not found', 'bridge: ' + refusal);
  check((await import('/view.js')).currentView() === 'home', 'the page\'s modules are loaded');
  return { violations };
}
