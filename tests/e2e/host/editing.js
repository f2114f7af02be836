// The usual editing shortcuts work in the page's text fields.
async (host) => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const field = document.createElement('input');
  field.style.cssText = 'position:fixed;left:40px;top:80px;width:300px;z-index:99999';
  document.body.append(field);
  await host.click(field);
  // Typing starts once the click has reached the field, as a person's eye would wait for it.
  await host.waitFor(() => document.activeElement === field, 5000);
  await host.type('hello world');
  await host.waitFor(() => field.value === 'hello world', 5000);
  await host.key('ctrl+a');
  await host.key('ctrl+x');
  await host.waitFor(() => field.value === '', 5000);
  await host.key('ctrl+v');
  await host.waitFor(() => field.value === 'hello world', 5000);
  await host.key('ctrl+a');
  await host.key('ctrl+c');
  await host.key('End');
  await host.key('ctrl+v');
  await host.waitFor(() => field.value === 'hello worldhello world', 5000);
  // Undo takes the last paste back; redo puts it in again.
  await host.key('ctrl+z');
  await host.waitFor(() => field.value === 'hello world', 5000);
  await host.key('ctrl+shift+z');
  await host.waitFor(() => field.value === 'hello worldhello world', 5000);
  check(location.href === 'orlinex://localhost/index.html', 'the page stayed');
  return field.value;
}
