// After a restart the stored choice is back and reaches the call.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  check($('maxSide').value === '1280', 'the choice survived the restart');
  await host.click('header h1');
  await host.chooseFiles([files + '/large.jpg']);
  await host.click('#drop label');
  await host.waitFor(() => history.length === 2, 60000);
  check(history[0].w === 1280 && history[0].h === 853, 'resized: ' + history[0].w + 'x' + history[0].h);
  check(document.querySelector('#rows tr:nth-child(1) td:nth-child(5)').textContent === '1280×853', 'the table shows the output size');
  return [history[0].w, history[0].h];
}
