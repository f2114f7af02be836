// A second list picked while the first is still running starts at once. Each
// list enters its records in its own order (the first list's small file waits
// for its large one), the second list's records do not wait for the first
// list, and every record gets a name of its own.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');

  await host.chooseFiles([files + '/large.jpg', files + '/photo.jpg']);
  await click('#drop label');
  check(history.length === 0, 'the first list is still on its large file');
  await host.chooseFiles([files + '/photo.jpg']);
  await click('#drop label');
  await host.waitFor(() => history.length === 3 && lists.size === 0, 120000);
  const names = history.map((r) => r.name);
  check(new Set(names).size === 3, 'three records, unique names: ' + names);
  check([...names].sort().join() === 'large.webp,photo-1.webp,photo.webp', 'names: ' + names);
  // Newest first: the first list's photo entered right after its large file;
  // the second list's photo had entered before them.
  check(names.join() === 'photo-1.webp,large.webp,photo.webp', 'order: ' + names);
  check(JSON.parse(localStorage.getItem('ox_history_v1')).map((r) => r.name).join() === names.join(), 'stored in the same order');
  return names;
}
