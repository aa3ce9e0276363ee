// Page-ready signal: tells the shell, one frame and a short pause after the page has loaded,
// that the splash may close. A page that declares <meta name="velto-splash" content="manual">
// reports readiness itself.
(function () {
  'use strict';
  try {
    var w = window;
    var internals = w.__WEBSHELL_INTERNALS__;
    if (!internals || typeof internals.invoke !== 'function' || w.top !== w) return;

    var READY_DELAY_MS = 120;

    function ignore() {}

    function isManual() {
      var metas = document.getElementsByTagName('meta');
      for (var i = 0; i < metas.length; i++) {
        if (metas[i].getAttribute('name') === 'velto-splash' &&
            metas[i].getAttribute('content') === 'manual') {
          return true;
        }
      }
      return false;
    }

    function signal() {
      try {
        var p = internals.invoke('velto_app_ready');
        if (p && typeof p.then === 'function') p.then(ignore, ignore);
      } catch (e) {
        // Refused or no bridge: the splash watchdog gives up on its own.
      }
    }

    function readyStep() {
      try {
        if (isManual()) return;
        w.requestAnimationFrame(function () {
          setTimeout(signal, READY_DELAY_MS);
        });
      } catch (e) {
        // Nothing to do: the watchdog's time limit still shows the window.
      }
    }

    if (document.readyState === 'complete') {
      readyStep();
    } else {
      var onLoad = function () {
        w.removeEventListener('load', onLoad);
        readyStep();
      };
      w.addEventListener('load', onLoad);
    }
  } catch (e) {
    // Never let this piece disturb the page.
  }
})();
