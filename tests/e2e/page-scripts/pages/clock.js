// Test clock: the page's Date.now runs ahead by the skew that the test pages keep in local
// storage, so fifteen seconds pass without waiting for them.
(function () {
  var realNow = Date.now;
  Date.now = function () {
    var skew = 0;
    try { skew = Number(localStorage.getItem('test.clock.skew')) || 0; } catch (e) {}
    return realNow.call(Date) + skew;
  };
})();
