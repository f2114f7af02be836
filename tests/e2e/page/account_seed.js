// A sign-in from an earlier run: a session the service knows, for an
// address of 17 characters, on the "pro" plan with 3 of 50 images used.
async () => {
  const CLOUD = 'http://127.0.0.1:18765';
  const post = async (name, body) => (await fetch(CLOUD + '/_control/' + name, { method: 'POST', body: JSON.stringify(body) })).json();
  const issued = await post('issue_session', { email: 'quota@example.com' });
  await post('account', { email: 'quota@example.com', plan: 'pro', count: 3, quota: 50 });
  await post('clear_requests', {});
  localStorage.setItem('ox_session', issued.session);
  localStorage.setItem('ox_email', issued.user.email);
  return issued.user.email.length;
}
