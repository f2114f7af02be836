// A list with a slow large file first, small files after and a non-image in
// the middle: the calls run side by side (never more at once than the host
// has processors), the strip shows the progress and the file in work, the
// records enter in the list's order and the list ends in a summary of its
// failure, which stays until dismissed.
async (host) => {
  const { check, $ } = host;
  const click = host.parkedClick;
  const files = await host.env('ORLINEX_TEST_FILES');
  const toasts = host.watchToasts();
  // Every state the strip and the table were seen in, and the history's
  // names each time a record entered.
  const seen = [];
  const entries = [];
  new MutationObserver(() => {
    if (!$('progress').hidden) seen.push({ text: $('progressText').textContent, name: $('progressName').textContent, empty: !$('emptyHint').hidden });
  }).observe($('progress'), { subtree: true, childList: true, attributes: true, characterData: true });
  let known = 0;
  new MutationObserver(() => {
    if (history.length !== known) { known = history.length; entries.push(history.map((r) => r.name)); }
  }).observe($('rows'), { childList: true });

  const list = ['large.jpg', 'photo.jpg', 'notes.txt', 'photo.png', 'anim.gif', 'photo.webp'];
  await host.chooseFiles(list.map((f) => files + '/' + f));
  await click('#drop label');
  await host.waitFor(() => !$('progress').hidden && /^正在压缩 \d \/ 6$/.test($('progressText').textContent), 10000);
  check($('emptyHint').hidden, 'no empty hint while the list runs');
  check(!$('cancelList').hidden && $('cancelList').textContent === '取消', 'cancel offered');
  await host.waitFor(() => $('failures').hidden === false, 120000);

  // Order: each record entered only after every file before it.
  const expected = ['large.webp', 'photo.webp', 'photo-1.webp', 'anim.webp', 'photo-2.webp'];
  check(history.map((r) => r.name).reverse().join() === expected.join(), 'list order: ' + history.map((r) => r.name));
  for (const names of entries) {
    const oldestFirst = [...names].reverse();
    check(oldestFirst.every((n, i) => n === expected[i]), 'entered out of order: ' + names);
  }

  // Progress, seen while the large file was still in work.
  check(seen.some((s) => s.name !== '' && list.includes(s.name)), 'a file name in work: ' + JSON.stringify(seen.slice(0, 3)));
  check(seen.every((s) => !s.empty), 'never the empty hint while running');
  const counts = seen.map((s) => /^正在压缩 (\d) \/ 6$/.exec(s.text)).filter(Boolean).map((m) => Number(m[1]));
  check(counts.length > 0 && counts.every((k, i) => i === 0 || k >= counts[i - 1]), 'K grows: ' + counts);

  // The host never compressed more at once than it has processors, and used them.
  const stats = await host.compressionStats();
  check(stats.inFlight === 0 && stats.peak <= stats.threads, 'in flight: ' + JSON.stringify(stats));
  check(stats.peak === Math.min(stats.threads, 5), 'every processor at work: ' + JSON.stringify(stats));

  // The failure: its own toast, and the summary until dismissed.
  check(toasts.some((t) => t.startsWith('notes.txt 压缩失败：')), 'failure toast: ' + toasts);
  check($('progressText').textContent === '完成：成功 5 个，失败 1 个', 'summary: ' + $('progressText').textContent);
  const failures = [...$('failures').children].map((li) => li.textContent);
  check(failures.length === 1 && failures[0].startsWith('notes.txt：') && failures[0].length > 'notes.txt：'.length, 'failed names: ' + failures);
  check($('cancelList').hidden && !$('dismissSummary').hidden && $('progressBarBox').hidden, 'summary controls');
  await new Promise((r) => setTimeout(r, 2600));
  check(!$('progress').hidden, 'the summary outlives the toast');
  await click('#dismissSummary');
  await host.waitFor(() => $('progress').hidden, 5000);

  // A record enters and shows as soon as it and the files before it are
  // done, while a later file is still in work; a list without failures
  // leaves no strip behind.
  await host.chooseFiles([files + '/photo.jpg', files + '/large.jpg', files + '/photo.png']);
  await click('#drop label');
  await host.waitFor(() => history.length === 6, 60000);
  check(lists.size === 1 && !$('progress').hidden, 'the list is still running');
  check($('rows').rows[0].cells[0].textContent === 'photo-3.webp', 'the first record is on screen: ' + $('rows').rows[0].cells[0].textContent);
  await host.waitFor(() => history.length === 8 && lists.size === 0, 60000);
  check($('progress').hidden, 'no strip after a list without failures');
  check(history.slice(0, 3).map((r) => r.name).join() === 'photo-4.webp,large-1.webp,photo-3.webp', 'second list in order: ' + history.map((r) => r.name));
  return { stats, counts, entries: entries.length };
}
