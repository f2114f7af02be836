// A stored sign-in whose address is 17 characters long.
async () => {
  localStorage.setItem('ox_session', 'sess_seventeen');
  localStorage.setItem('ox_email', 'abcdefghi@ijk.com');
  return localStorage.getItem('ox_email').length;
}
