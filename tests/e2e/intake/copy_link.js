// "复制" beside an uploaded link puts it on the system clipboard in the format
// chosen last; the text stays there after the toast has gone.
async (host) => {
  const { check, $ } = host;
  const name = 'a]b"c<d.webp';
  const url = 'https://cdn.example.com/i/x(1).webp';
  history.unshift({ id: 'r1', name, orig: 2000, opt: 1000, ratio: 50, w: 10, h: 10, ts: Date.now(), url });
  history.unshift({ id: 'r2', name: 'other.webp', orig: 2000, opt: 1000, ratio: 50, w: 10, h: 10, ts: Date.now(),
    url: 'ftp://files.example.com/x.webp' });
  render();
  check(document.querySelectorAll('.copyctl').length === 1, 'only the http(s) link can be copied');
  const clipboard = async () => (await host.run(['xclip', '-o', '-selection', 'clipboard'])).stdout;
  const row = () => $('rows').children[1];
  const expected = {
    url,
    markdown: '![a\\]b"c\\<d.webp](https://cdn.example.com/i/x%281%29.webp)',
    html: '<img src="https://cdn.example.com/i/x(1).webp" alt="a]b&quot;c&lt;d.webp">',
  };
  const got = {};
  // The plain link is the first choice.
  await host.click(row().querySelector('.copy'));
  await host.waitFor(() => $('toast').textContent === '已复制链接', 5000);
  got.first = await clipboard();
  for (const format of ['markdown', 'html', 'url']) {
    await host.click(row().querySelector('.fmt'));
    await host.waitFor(() => document.querySelector('.copymenu'), 5000);
    await host.click(`.copymenu [data-format="${format}"]`);
    await host.waitFor(() => $('toast').textContent === '已复制链接' && !document.querySelector('.copymenu'), 5000);
    got[format] = await clipboard();
    check(localStorage.getItem('ox_copy_format') === format, 'choice kept: ' + format);
  }
  check(got.first === url, 'first copy: ' + got.first);
  for (const f of ['markdown', 'html', 'url']) check(got[f] === expected[f], f + ': ' + got[f]);
  // The last choice is used by the plain button, and the text outlives the toast.
  await host.click(row().querySelector('.fmt'));
  await host.click('.copymenu [data-format="html"]');
  await host.waitFor(async () => (await clipboard()) === expected.html, 5000);
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  await host.writeFile(work + '/other.txt', btoa('something else'));
  await host.spawn(['xclip', '-selection', 'clipboard', '-i', work + '/other.txt']);
  await host.waitFor(async () => (await clipboard()) === 'something else', 5000);
  $('toast').textContent = '';
  await host.click(row().querySelector('.copy'));
  await host.waitFor(() => $('toast').textContent === '已复制链接', 5000);
  await host.waitFor(() => !$('toast').classList.contains('show'), 6000);
  check((await clipboard()) === expected.html, 'still on the clipboard after the toast');
  return got;
}
