// ...and the next start is signed out.
async (host) => {
  await host.waitFor(() => sessionKnown, 5000);
  if (session !== '' || document.getElementById('acct').textContent !== '登录 / 云图床') {
    throw new Error('still signed in: ' + document.getElementById('acct').textContent);
  }
  return 'signed out';
}
