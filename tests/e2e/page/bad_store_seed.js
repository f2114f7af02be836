// A stored history that is not JSON at all.
async () => {
  localStorage.setItem('ox_history_v1', '[{"id": broken');
  return localStorage.getItem('ox_history_v1');
}
