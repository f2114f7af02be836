// Stores five earlier records, as a previous run would have left them.
async () => {
  const records = [];
  for (let i = 4; i >= 0; i--) {
    records.push({ id: 'seed-' + i, name: 'seed-' + i + '.webp', orig: 2048, opt: 1024, ratio: 50, w: 10, h: 10, ts: Date.UTC(2026, 0, 1) + i * 60000 });
  }
  localStorage.setItem('ox_history_v1', JSON.stringify(records));
  return records.length;
}
