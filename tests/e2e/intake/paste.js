// Ctrl+V outside a text field: an image on the clipboard becomes a record of
// its own name; copied files compress like a drop. Inside a text field Ctrl+V
// pastes text.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const records = () => JSON.parse(localStorage.getItem('ox_history_v1') || '[]');
  // Puts a file on the clipboard as `type` and waits until the clipboard offers it.
  const offer = async (type, path) => {
    await host.spawn(['xclip', '-selection', 'clipboard', '-t', type, '-i', path]);
    await host.waitFor(async () => {
      const t = await host.run(['xclip', '-o', '-selection', 'clipboard', '-t', 'TARGETS']);
      return t.status === 0 && t.stdout.split('\n').includes(type);
    }, 10000);
  };

  await offer('image/png', files + '/photo.png');
  await host.click('h1');
  const before = new Date();
  await host.key('ctrl+v');
  await host.waitFor(() => records().length === 1, 20000);
  await host.key('ctrl+v');
  await host.waitFor(() => records().length === 2, 20000);
  const [second, first] = records();
  const stamp = /^粘贴图片-(\d{4})(\d\d)(\d\d)-(\d\d)(\d\d)(\d\d)(-1)?\.webp$/;
  for (const r of [first, second]) {
    const m = stamp.exec(r.name);
    check(m, 'pasted name: ' + r.name);
    const t = new Date(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
    check(Math.abs(t - before) < 60000, 'local time in the name: ' + r.name + ' vs ' + before);
    check(r.w === 320 && r.h === 200, 'the pasted image: ' + r.w + 'x' + r.h);
  }
  check(first.name !== second.name, 'two pastes, two names');

  // A file manager's copy: a list of files.
  const list = 'file://' + files + '/photo.jpg\r\nfile://' + files + '/anim.gif\r\n';
  await host.writeFile(work + '/copied.txt', btoa(list));
  await offer('text/uri-list', work + '/copied.txt');
  await host.key('ctrl+v');
  await host.waitFor(() => records().length === 4, 20000);
  check(records()[0].name === 'anim.webp' && records()[1].name === 'photo.webp', 'copied files in order: ' +
    records().map((r) => r.name));

  // In the e-mail field the same key pastes text, and nothing is compressed.
  await host.writeFile(work + '/text.txt', btoa('me@example.com'));
  await offer('UTF8_STRING', work + '/text.txt');
  await host.click('#acct');
  await host.click('#email');
  await host.key('ctrl+v');
  await host.waitFor(() => $('email').value === 'me@example.com', 10000);
  await new Promise((r) => setTimeout(r, 1500));
  check(records().length === 4, 'no record from a text paste: ' + records().length);
  return records().map((r) => r.name);
}
