// ...is there in the next run on the same data folder.
async (host) => {
  const value = localStorage.getItem('ox_probe');
  if (value !== 'kept 42') throw new Error('storage lost: ' + value);
  return value;
}
