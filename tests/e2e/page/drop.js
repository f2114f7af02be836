// Files dropped on the drop zone are compressed in their order; the zone
// lights up while files are dragged over it; a drop elsewhere does nothing.
async (host) => {
  const { check, $ } = host;
  const files = await host.env('ORLINEX_TEST_FILES');
  let renders = 0;
  new MutationObserver(() => { renders++; }).observe($('pageInfo'), { childList: true });

  await host.dragOver('#drop');
  await host.waitFor(() => $('drop').classList.contains('over'), 5000);
  await host.dropFiles('#drop', [files + '/anim.gif', files + '/photo.webp', files + '/photo.jpg']);
  await host.waitFor(() => history.length === 3 && lists.size === 0, 60000);
  check(!$('drop').classList.contains('over'), 'highlight removed after the drop');
  const names = [...$('rows').rows].map((tr) => tr.cells[0].textContent);
  check(names.join() === 'photo-1.webp,photo.webp,anim.webp', 'dropped files, in order: ' + names);
  check($('rows').rows[2].cells[4].textContent === '120×90', 'first frame of the GIF');

  // A drop outside the zone makes no record and leaves the page where it is.
  const rendered = renders;
  await host.dropFiles('header', [files + '/photo.jpg']);
  await new Promise((r) => setTimeout(r, 1000));
  check(history.length === 3 && renders === rendered, 'drop outside the zone ignored');
  check(location.href === 'orlinex://localhost/index.html', 'the page stayed');
  return names;
}
