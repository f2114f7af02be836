// Web storage written in one run...
async (host) => {
  localStorage.setItem('ox_probe', 'kept ' + 42);
  return localStorage.getItem('ox_probe');
}
