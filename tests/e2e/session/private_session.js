// The window runs in a session of the test's own, whatever the machine's or
// the desktop's session offers: its bus activates only the service the test
// asked for (which starts on first call, with the test's environment), no
// secret service answers, and the X server is a fresh one whose clipboard
// nobody owns.
async (host) => {
  const { check } = host;
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const bus = (method, ...args) => host.run(['dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.' + method, ...args]);
  const strings = (out) => [...out.matchAll(/string "([^"]*)"/g)].map((m) => m[1]).sort();

  const address = await host.env('DBUS_SESSION_BUS_ADDRESS');
  check(address === 'unix:path=' + work + '/bus/socket', 'the session bus: ' + address);

  const activatable = await bus('ListActivatableNames');
  check(activatable.status === 0, 'the bus does not answer');
  const names = strings(activatable.stdout);
  check(JSON.stringify(names) === JSON.stringify(['org.freedesktop.DBus', 'org.orlinex.Test.Echo']),
    'activatable on the test bus: ' + names.join(', '));
  const owned = strings((await bus('ListNames')).stdout).filter((n) => !n.startsWith(':'));
  check(!owned.includes('org.freedesktop.secrets'), 'a secret service is on the bus: ' + owned.join(', '));
  check(!owned.includes('org.orlinex.Test.Echo'), 'the service ran before it was asked for');

  const call = (method, text) => host.run(['gdbus', 'call', '--session', '--dest', 'org.orlinex.Test.Echo',
    '--object-path', '/org/orlinex/Test/Echo', '--method', 'org.orlinex.Test.Echo.' + method, text]);
  const echo = await call('Echo', 'hello');
  check(echo.status === 0 && echo.stdout.trim() === "('hello',)", 'the activated service: ' + JSON.stringify(echo));
  const seen = await call('Environment', 'ORLINEX_TEST_WORKDIR');
  check(seen.stdout.trim() === `('${work}',)`, 'the service\'s environment: ' + seen.stdout);

  const secrets = await host.run(['gdbus', 'call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path',
    '/org/freedesktop/secrets', '--method', 'org.freedesktop.Secret.Service.ReadAlias', 'default']);
  check(secrets.status !== 0, 'a secret service answered: ' + secrets.stdout);

  const clipboard = await host.run(['xclip', '-o', '-selection', 'clipboard']);
  check(clipboard.status !== 0, 'the clipboard holds: ' + clipboard.stdout);
  const outer = await host.env('ORLINEX_OUTER_DISPLAY');
  const display = await host.env('DISPLAY');
  check(!outer || display !== outer, 'the window is on the outer display ' + outer);
  return { display, names };
}
