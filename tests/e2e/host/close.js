// Ctrl+W closes the window and the application exits with status 0, also
// while a command is still running.
async (host) => {
  window.orlinex.invoke('api_fetch', { method: 'GET', url: 'http://127.0.0.1:18765/_control/slow?seconds=30' });
  const files = await host.env('ORLINEX_TEST_FILES');
  const big = Uint8Array.from(atob(await host.readFile(files + '/large.jpg')), (c) => c.charCodeAt(0));
  window.orlinex.invoke('compress_image', { data: big });
  await host.key('ctrl+w');
  await host.waitFor(() => false, 20000);
}
