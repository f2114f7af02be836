// A previous run's full store: 500 records, the newest uploaded to a web
// link, the next one carrying a link that must never become clickable; and a
// stored sign-in whose address is exactly 16 characters long.
async () => {
  const records = [];
  for (let i = 499; i >= 0; i--) {
    records.push({ id: 'old-' + i, name: 'old-' + i + '.webp', orig: 10240, opt: 5120, ratio: 50, w: 8, h: 6, ts: Date.UTC(2026, 1, 1) + i * 60000 });
  }
  records[0].url = 'https://cdn.example.com/i/old-499.png';
  records[1].url = 'javascript:alert(1)';
  localStorage.setItem('ox_history_v1', JSON.stringify(records));
  localStorage.setItem('ox_session', 'sess_stored');
  localStorage.setItem('ox_email', 'user@example.com');
  return records.length;
}
