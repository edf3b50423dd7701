// Stand-in for the page application until the front end lands: it finishes the
// start-up handshake (show "main", close "splash") so the shell can be exercised.
const bridge = window.__TALVU__;

async function startUp() {
  await bridge.invoke('plugin:window|show');
  const windows = await bridge.invoke('plugin:window|get_all_windows');
  if (windows.includes('splash')) await bridge.invoke('plugin:window|close', { label: 'splash' });
  document.documentElement.dataset.ready = 'true';
}

startUp().catch((e) => {
  document.documentElement.dataset.ready = 'error';
  console.error('[Startup]', e);
});
