// After a restart the switch is still on and reaches the call; the records'
// tags come back from storage; a still source gives no tag.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  check($('keepAnimation').checked, 'the choice survived the restart');
  const tags = () => [...$('rows').rows].map((tr) => (tr.cells[2].querySelector('.tag') || {}).textContent);
  check(tags().join() === '动图 · 2 帧,动图 · 仅第一帧', 'tags after the restart: ' + tags());
  const pick = async (names, count) => {
    await host.click('header h1');
    await host.chooseFiles(names.map((n) => files + '/' + n));
    await host.click('#drop label');
    await host.waitFor(() => history.length === count && lists.size === 0, 60000);
  };
  await pick(['anim.gif'], 3);
  check(history[0].frames === 2, 'animated again: ' + JSON.stringify(history[0]));
  await pick(['photo.png'], 4);
  check(history[0].frames === undefined && history[0].animated_source === undefined && tags()[0] === undefined, 'a still has no tag');
  return tags();
}
