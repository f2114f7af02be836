// A dropped folder brings the images inside it, nested ones too, in name
// order; hidden entries and links out of the folder are left alone, and the
// files that are not images are counted in one toast.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  const work = await host.env('ORLINEX_TEST_WORKDIR');
  const records = () => JSON.parse(localStorage.getItem('ox_history_v1') || '[]');
  const png = await host.readFile(files + '/photo.png');
  const dir = work + '/album';
  await host.writeFile(dir + '/b.png', png);
  await host.writeFile(dir + '/a/nested.png', png);
  await host.writeFile(dir + '/c.jpg', await host.readFile(files + '/photo.jpg'));
  await host.writeFile(dir + '/.hidden.png', png);
  await host.writeFile(dir + '/.thumbs/t.png', png);
  await host.writeFile(dir + '/readme.txt', btoa('not an image'));
  await host.writeFile(work + '/outside/secret.png', png);
  const ln = await host.run(['ln', '-s', work + '/outside/secret.png', dir + '/link.png']);
  check(ln.status === 0, 'symlink made');

  await host.dropFiles('#drop', [dir]);
  await host.waitFor(() => $('toast').textContent === '已跳过 1 个非图片文件', 10000);
  await host.waitFor(() => records().length === 3, 30000);
  await new Promise((r) => setTimeout(r, 1000));
  const names = records().map((r) => r.name).reverse();
  check(names.join() === 'nested.webp,b.webp,c.webp', 'names in order: ' + names);
  return names;
}
