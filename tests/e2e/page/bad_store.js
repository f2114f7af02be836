// A history value that is not JSON starts an empty table and stays stored
// until the next write. Then a large store with records of the wrong shape
// mixed in is written for the next start.
async () => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const $ = (id) => document.getElementById(id);
  check($('rows').rows.length === 0 && !$('emptyHint').hidden && $('pager').hidden, 'empty table');
  check(localStorage.getItem('ox_history_v1') === '[{"id": broken', 'the value is left alone');

  const good = (i) => ({ id: 'g' + i, name: 'g' + i + '.webp', orig: 3000, opt: 1500, ratio: 50, w: 2, h: 2, ts: Date.UTC(2026, 2, 1) + i });
  const records = [];
  for (let i = 20000; i > 0; i--) records.push(good(i));
  // Wrong shapes among them: they are skipped, the rest still shows.
  records.splice(1, 0, null, 5, 'text', [1], { ...good(0), id: 1 }, { ...good(0), orig: '3000' },
    { ...good(0), url: { href: 'x' } }, { name: '<b>no id</b>.webp' });
  localStorage.setItem('ox_history_v1', JSON.stringify(records));
  return records.length;
}
