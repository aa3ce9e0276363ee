// Listens before the shell's scripts run, so the install bridge's own greeting is seen.
window.__TEST_EARLY__ = [];
window.addEventListener('message', function (e) {
  if (e.data && e.data.veltoTorvanReply === 1) window.__TEST_EARLY__.push(e.data);
});
