// A sign-in from an earlier run that the service knows.
async () => {
  const CLOUD = 'http://127.0.0.1:18765';
  const issued = await (await fetch(CLOUD + '/_control/issue_session', { method: 'POST', body: '{"email":"up@example.com"}' })).json();
  localStorage.setItem('ox_session', issued.session);
  localStorage.setItem('ox_email', issued.user.email);
  return issued.user.email;
}
