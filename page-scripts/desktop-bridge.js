// Desktop bridge: lets the platform's panels, written for the mobile shell, speak through the
// desktop's speech service, and marks the document as running inside the desktop shell.
(function () {
  'use strict';
  try {
    var w = window;
    if (w.__VELTO_DESKTOP_BRIDGE_INSTALLED__) return;
    w.__VELTO_DESKTOP_BRIDGE_INSTALLED__ = true;
    w.__VELTO_DESKTOP__ = true;

    // Filled in at build time with the domain that holds the platform host.
    var PLATFORM_DOMAIN = String(@PLATFORM_DOMAIN_LITERAL@).toLowerCase();
    // Longest text, in UTF-16 code units, handed to the shell.
    var MAX_TEXT = 400;
    var P = Promise;
    var URLCtor = URL;

    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    function ignore() {}

    // Calls a shell command through the public API object. null means no call was made.
    function call(name, args) {
      try {
        var api = w.__WEBSHELL__;
        var core = api && api.core;
        if (!core || typeof core.invoke !== 'function') return null;
        return core.invoke(name, args);
      } catch (e) {
        return null;
      }
    }

    function isPromise(p) {
      return !!p && typeof p.then === 'function';
    }

    // The page itself, the platform's domain and its subdomains, and the loopback names.
    function isTrustedOrigin(origin) {
      if (origin === w.location.origin) return true;
      var host;
      try {
        host = new URLCtor(origin).hostname;
      } catch (e) {
        return false;
      }
      if (host === PLATFORM_DOMAIN) return true;
      var suffix = '.' + PLATFORM_DOMAIN;
      if (host.length > suffix.length && host.slice(host.length - suffix.length) === suffix) {
        return true;
      }
      return host === 'localhost' || host === '127.0.0.1';
    }

    // Asks the shell once per document whether native speech is there. Messages that arrive
    // while the first answer is outstanding get the cached "not available".
    function probeNativeTts() {
      if (nativeTtsProbed) return P.resolve(nativeTtsAvailable);
      nativeTtsProbed = true;
      var p = call('tts_available', {});
      if (!isPromise(p)) {
        nativeTtsAvailable = false;
        return P.resolve(false);
      }
      return new P(function (resolve) {
        p.then(function (value) {
          nativeTtsAvailable = !!value;
          resolve(nativeTtsAvailable);
        }, function () {
          nativeTtsAvailable = false;
          resolve(false);
        });
      });
    }

    function speak(data) {
      var text = typeof data.text === 'string' ? data.text.slice(0, MAX_TEXT).trim() : '';
      if (!text) return;
      var lang = typeof data.lang === 'string' ? data.lang : 'fa-IR';
      var rate = data.rate;
      if (!(typeof rate === 'number' && rate > 0 && rate <= 2)) rate = 1.0;
      probeNativeTts().then(function (available) {
        if (!available) return;
        var p = call('tts_speak', { text: text, lang: lang, rate: rate });
        if (isPromise(p)) p.then(ignore, ignore);
      });
    }

    function stop() {
      if (!nativeTtsAvailable) return;
      var p = call('tts_stop', {});
      if (isPromise(p)) p.then(ignore, ignore);
    }

    function ping(event) {
      var source = event.source || w;
      var target = event.origin === 'null' ? '*' : event.origin;
      probeNativeTts().then(function (available) {
        if (!available) return;
        try {
          source.postMessage({ type: 'velto.tts.pong' }, target);
        } catch (e) {
          // The sender may be gone or its origin may have changed; nothing to report.
        }
      });
    }

    w.addEventListener('message', function (event) {
      try {
        var data = event.data;
        if (!data || typeof data.type !== 'string' || data.type.indexOf('velto.tts.') !== 0) return;
        if (!isTrustedOrigin(event.origin)) return;
        switch (data.type) {
          case 'velto.tts.speak':
            speak(data);
            break;
          case 'velto.tts.stop':
            stop();
            break;
          case 'velto.tts.ping':
            ping(event);
            break;
          default:
            break;
        }
      } catch (e) {
        // A malformed message must not disturb the page.
      }
    });
  } catch (e) {
    // Never let this piece stop the ones after it.
  }
})();
