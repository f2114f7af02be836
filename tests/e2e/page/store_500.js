// After a restart: 500 records; the record made in the last run lost its
// download and its upload button, and the oldest record is gone.
async () => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const $ = (id) => document.getElementById(id);
  check($('pageInfo').textContent === '第 1 / 100 页 · 共 500 条', $('pageInfo').textContent);
  const first = [...$('rows').rows[0].cells].map((td) => td.textContent);
  check(first[0] === 'photo.webp' && first[6] === '—' && first[7] === '—', 'restored: ' + first);
  check(!/上传(?!↗)|登录后|下载/.test($('rows').textContent), 'no download, upload or sign-in hint on restored rows');
  check(history.every((r) => r.id !== 'old-0'), 'the oldest record is gone');
  return first;
}
