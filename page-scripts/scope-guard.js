// Scope guard: a window shows its own panel. Hosted apps sometimes send the whole window to the
// root of the host, which is the platform's launcher; page code cannot catch a plain address
// assignment, so the guard sends the window back to its start address at document start.
(function () {
  'use strict';
  try {
    var w = window;
    if (w.__VT_SCOPE_GUARD__) return;
    w.__VT_SCOPE_GUARD__ = true;

    // Query keys of sign-in and hand-off addresses: those lead back to the panel by themselves.
    var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'velto_sso', 'signin', 'login', 'ticket'];
    var LAUNCHER_ENTRY_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
    // The browser panel opens any address, so a start address in it is never guarded.
    var EXEMPT_PANEL = '/app/browser';
    var PANEL_PATH = /^\/app\/([^\/]+)/;
    var BOUNCE_KEY = 'velto.scope.bounce';
    var BOUNCE_WINDOW_MS = 15000;
    var BOUNCE_LIMIT = 3;
    var FALLBACK_LIMIT = 2;
    var URLCtor = URL;

    function isLauncherEntry(path) {
      return LAUNCHER_ENTRY_PATHS.indexOf(path) !== -1;
    }

    function sameOrigin(a, b) {
      return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
    }

    // The address to send the window back to, or '' to leave it alone. Pure: reads only its
    // arguments, so page code may ask the same question.
    function scopeTarget(start, here, referrer) {
      try {
        var s, h;
        try {
          s = new URLCtor(String(start));
          h = new URLCtor(String(here));
        } catch (e) {
          return '';
        }
        if (!sameOrigin(s, h)) return '';
        var m = PANEL_PATH.exec(s.pathname);
        if (!m) return '';
        var own = '/app/' + m[1];
        if (own === EXEMPT_PANEL) return '';
        var path = h.pathname;
        if (path === own || path.indexOf(own + '/') === 0) return '';
        for (var i = 0; i < KEEP_PARAMS.length; i++) {
          if (h.searchParams.has(KEEP_PARAMS[i])) return '';
        }
        if (isLauncherEntry(path)) return s.href;
        var ref = referrer === undefined || referrer === null ? '' : String(referrer);
        if (ref) {
          var r = null;
          try {
            r = new URLCtor(ref);
          } catch (e) {
            r = null;
          }
          // A document reached from the launcher's entry page was chosen by the launcher.
          if (r && sameOrigin(r, s) && isLauncherEntry(r.pathname)) return s.href;
        }
        return '';
      } catch (e) {
        return '';
      }
    }

    w.__vtScopeTarget = scopeTarget;

    if (w.top !== w) return;
    var start = w.__VT_PANEL_URL;
    if (typeof start !== 'string' || start === '') return;

    var here = String(w.location.href);
    var referrer = '';
    try {
      referrer = document.referrer ? String(document.referrer) : '';
    } catch (e) {
      referrer = '';
    }

    var target = scopeTarget(start, here, referrer);
    if (!target) return;

    // Counted bounce: at most three within fifteen seconds of each other, so a start address
    // that itself ends on the launcher is left there.
    var counted = false;
    try {
      var storage = w.sessionStorage;
      var now = Date.now();
      var n = 0;
      var raw = storage.getItem(BOUNCE_KEY);
      if (raw !== null) {
        var record = JSON.parse(raw);
        if (record && typeof record === 'object' && typeof record.t === 'number' &&
            now - record.t < BOUNCE_WINDOW_MS && typeof record.n === 'number') {
          n = record.n | 0;
        }
      }
      if (n >= BOUNCE_LIMIT) return;
      storage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
      counted = true;
    } catch (e) {
      counted = false;
    }
    if (counted) {
      w.location.replace(target);
      return;
    }

    // Storage refused or its record unreadable: count in the address instead.
    var seen = 0;
    var match = /[?&]vtb=(\d+)/.exec(here);
    if (match) {
      // Saturate rather than wrap, so a huge count never turns into a small one.
      seen = Math.min(Number(match[1]), 2147483647);
    }
    if (seen >= FALLBACK_LIMIT) return;
    var next = new URLCtor(target);
    next.searchParams.set('vtb', String(seen + 1));
    w.location.replace(next.href);
  } catch (e) {
    // The guard must never break a page.
  }
})();
