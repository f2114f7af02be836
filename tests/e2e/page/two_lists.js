// A second list picked while the first is still running starts at once; both
// lists draw the table once each, and every record gets a name of its own.
async (host) => {
  const { check, $ } = host;
  // The pointer is parked on the title before each click, as a person moves
  // the mouse between targets: a fresh window can lose its very first click.
  const click = async (selector) => { await host.click('header h1'); await host.click(selector); };
  const files = await host.env('ORLINEX_TEST_FILES');
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });

  await host.chooseFiles([files + '/large.jpg', files + '/photo.jpg']);
  await click('#drop label');
  check(history.length === 0, 'the first list is still on its large file');
  await host.chooseFiles([files + '/photo.jpg']);
  await click('#drop label');
  await host.waitFor(() => renders === 2, 120000);
  const names = history.map((r) => r.name);
  check(names.length === 3 && new Set(names).size === 3, 'three records, unique names: ' + names);
  check([...names].sort().join() === 'large.webp,photo-1.webp,photo.webp', 'names: ' + names);
  check(JSON.parse(localStorage.getItem('ox_history_v1')).map((r) => r.name).join() === names.join(), 'stored in the same order');
  return names;
}
