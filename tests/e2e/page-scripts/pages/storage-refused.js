// Session storage refused, as a web view with storage turned off does.
(function () {
  function refuse() { throw new DOMException('The operation is insecure.', 'SecurityError'); }
  try {
    Object.defineProperty(window, 'sessionStorage', { get: refuse, configurable: true });
  } catch (e) {
    Storage.prototype.getItem = refuse;
    Storage.prototype.setItem = refuse;
  }
})();
