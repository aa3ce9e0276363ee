// What the test pages share: posting what they saw to the fake platform.
window.vtReport = function (data) {
  // By origin: a page address with a user name in it cannot be fetched relative to itself.
  return fetch(location.origin + "/__report", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(data),
  }).catch(function () {});
};
