// As early-replies.js, in an engine without Uint8Array's own base64 encoder, so the install
// bridge takes its other way of encoding.
delete Uint8Array.prototype.toBase64;
window.__TEST_EARLY__ = [];
window.addEventListener('message', function (e) {
  if (e.data && e.data.veltoTorvanReply === 1) window.__TEST_EARLY__.push(e.data);
});
