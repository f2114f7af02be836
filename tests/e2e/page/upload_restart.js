// After a restart, uploaded records still show their links (opening outside),
// never a download; the javascript: link is still text.
async () => {
  const check = (cond, what) => { if (!cond) throw new Error(what); };
  const $ = (id) => document.getElementById(id);
  const rows = [...$('rows').rows];
  const cloud = rows.map((tr) => tr.cells[7].textContent);
  check(rows.every((tr) => tr.cells[6].textContent === '—'), 'no download after a restart');
  const links = rows.map((tr) => tr.cells[7].querySelector('a')).filter(Boolean);
  check(links.length === 2 && links.every((a) => a.textContent === '已上传↗' && /^http:\/\/127\.0\.0\.1:18765\/i\//.test(a.href) && a.target === '_blank'), 'stored links');
  check(cloud.includes('javascript:alert(1)') && cloud.filter((t) => t === '—').length === 2, 'others: ' + cloud);
  return cloud;
}
