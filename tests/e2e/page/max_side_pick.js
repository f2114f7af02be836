// The longest side is picked with the keyboard, kept in web storage and read
// at the file's turn.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  check($('maxSide').value === '0' && $('maxSide').selectedOptions[0].textContent === '原尺寸', 'starts at the original size');
  check(Array.from($('maxSide').options).map((o) => o.textContent).join(',') === '原尺寸,3840,2560,1920,1280,1024',
    'the choices');
  $('maxSide').focus();
  for (let i = 0; i < 4; i++) await host.key('Down');
  await host.waitFor(() => $('maxSide').value === '1280', 3000);
  check(localStorage.getItem('ox_max_side') === '1280', 'kept in web storage');
  await host.click('header h1');
  await host.chooseFiles([files + '/portrait6.jpg']);
  await host.click('#drop label');
  await host.waitFor(() => history.length === 1, 60000);
  check(history[0].w === 720 && history[0].h === 1280, 'resized: ' + history[0].w + 'x' + history[0].h);
  return [history[0].w, history[0].h];
}
