// After a restart the records have no source at hand: their names are plain
// text and nothing opens the compare view.
async (host) => {
  const { check, $ } = host;
  await host.waitFor(() => document.querySelectorAll('#rows tr').length === 2, 10000);
  check(document.querySelectorAll('#rows td.name button').length === 0, 'no compare link');
  await host.click('#rows tr:nth-child(1) td.name');
  await new Promise((r) => setTimeout(r, 300));
  check($('compare').hidden, 'the compare view stays closed');
  return history.map((r) => r.name);
}
