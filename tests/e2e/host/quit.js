// Ctrl+Q quits.
async (host) => {
  await host.key('ctrl+q');
  await host.waitFor(() => false, 20000);
}
