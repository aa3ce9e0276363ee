// Install bridge: answers the app-store panel's window-message protocol through the shell's
// app-store commands, so a program downloads inside the page with progress and installs
// without a save dialog.
//
// The shell keeps one app-store download at a time and every begin, chunk, install and cancel
// call acts on it, so install jobs run strictly one after another: a request that arrives while
// a job runs waits its turn. A request whose key names a job that has not ended joins that job
// and gets its final state. Every install request ends in exactly one final state.
(function () {
  'use strict';
  try {
    var w = window;
    if (!/^\/app\/torvan-desktop(\/|$)/.test(w.location.pathname)) return;
    if (!w.__WEBSHELL__ && !w.__WEBSHELL_INTERNALS__) return;

    // Filled in at build time with the domain that holds the platform host.
    var PLATFORM_DOMAIN = String(@PLATFORM_DOMAIN_LITERAL@).toLowerCase();
    var FLUSH_BYTES = 2 << 20;
    var PROGRESS_MS = 500;
    var SIZE_TOLERANCE = 4096;
    var P = Promise;
    var URLCtor = URL;

    // Only https on the platform's domain or a subdomain of it: no port, no user information.
    var ADDRESS_RULE = new RegExp(
        '^https://([a-z0-9-]+\\.)*' + PLATFORM_DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '/',
        'i');

    var origin = w.location.origin;
    var jobs = Object.create(null);
    var queue = [];
    var active = null;

    function ignore() {}

    function inv(cmd, args) {
      if (args === undefined) args = {};
      var api = w.__WEBSHELL__;
      if (api && api.core && typeof api.core.invoke === 'function') return api.core.invoke(cmd, args);
      var internals = w.__WEBSHELL_INTERNALS__;
      if (internals && typeof internals.invoke === 'function') return internals.invoke(cmd, args);
      return P.reject(new Error('no shell'));
    }

    // inv, with a throwing bridge turned into a rejection.
    function call(cmd, args) {
      return new P(function (resolve) {
        resolve(inv(cmd, args));
      });
    }

    function reply(msg) {
      try {
        w.postMessage(msg, origin);
      } catch (e) {
        // The page is going away; nobody is left to tell.
      }
    }

    // The shell's command errors are plain texts; everything else carries a message.
    function errorText(e) {
      if (e && typeof e === 'object' && typeof e.message === 'string' && e.message) return e.message;
      try {
        return String(e);
      } catch (x) {
        return 'error';
      }
    }

    function keyName(key) {
      return String(key);
    }

    function postState(key, state) {
      reply({ veltoTorvanReply: 1, op: 'state', key: key, state: state });
    }

    function postProgress(key, received, total, rate) {
      reply({ veltoTorvanReply: 1, op: 'progress', key: key, received: received, total: total,
              rate: rate });
    }

    // The final state, once for each request that the job answers.
    function finish(job, state, extraName, extraValue) {
      if (job.done) return;
      job.done = true;
      if (jobs[job.name] === job) delete jobs[job.name];
      for (var i = 0; i < job.keys.length; i++) {
        var msg = { veltoTorvanReply: 1, op: 'state', key: job.keys[i], state: state };
        msg[extraName] = extraValue;
        reply(msg);
      }
    }

    // The engine's own encoder where it has one: one native pass instead of a string of a
    // character per byte. Both give the same standard, padded base64.
    var nativeBase64 = typeof Uint8Array.prototype.toBase64 === 'function'
      ? Uint8Array.prototype.toBase64 : null;

    function b64(bytes) {
      if (nativeBase64) return nativeBase64.call(bytes);
      var text = '';
      for (var i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    }

    function fileNameOf(url, key) {
      var path = url.split('?')[0];
      var name = path.slice(path.lastIndexOf('/') + 1);
      if (!name) name = keyName(key) + '.exe';
      return decodeURIComponent(name);
    }

    async function download(job) {
      var key = job.key;
      var req = job.req;
      postState(key, 'downloading');
      var init = { credentials: 'include' };
      if (job.ac) init.signal = job.ac.signal;
      var resp = await fetch(req.url, init);
      var arrived = Date.now();
      if (!resp.ok || !resp.body) throw new Error('download ' + resp.status);
      var length = Number(resp.headers.get('Content-Length'));
      var served = length && !isNaN(length) ? length : 0;
      var total = served ? served : (req.size ? req.size : 0);
      // The shell holds a download to the exact size it is told, and the catalogue's size is
      // only near (the check below allows for that), so only the server's size is passed on.
      await call('velto_torvan_begin', { filename: job.fileName, total: served ? served : null });

      var reader = resp.body.getReader();
      job.reader = reader;
      var received = 0;
      var lastB = 0;
      var lastT = arrived;
      var pieces = [];
      var buffered = 0;

      // Chunks reach the shell in order, one at a time: each call is awaited before reading on.
      async function flush() {
        if (!buffered) return;
        var bytes = new Uint8Array(buffered);
        var at = 0;
        for (var i = 0; i < pieces.length; i++) {
          bytes.set(pieces[i], at);
          at += pieces[i].length;
        }
        pieces = [];
        buffered = 0;
        await call('velto_torvan_chunk', { data: b64(bytes) });
      }

      for (;;) {
        var part = await reader.read();
        if (job.cancelled) throw new Error('cancelled');
        if (part.done) {
          await flush();
          break;
        }
        var piece = part.value;
        pieces.push(piece);
        buffered += piece.length;
        received += piece.length;
        var now = Date.now();
        if (now - lastT >= PROGRESS_MS) {
          var rate = (received - lastB) * 1000 / (now - lastT);
          lastT = now;
          lastB = received;
          postProgress(key, received, total, rate);
        }
        if (buffered >= FLUSH_BYTES) await flush();
      }
      job.reader = null;

      postProgress(key, received, total ? total : received, 0);
      postState(key, 'verifying');
      if (req.size && Math.abs(received - req.size) > SIZE_TOLERANCE) {
        throw new Error('size differs from the catalogue');
      }
      postState(key, 'installing');
      var kind = req.kind === undefined || req.kind === null || req.kind === '' ? null : req.kind;
      var result = await call('velto_torvan_install', { kind: kind });
      if (result && typeof result === 'object' && result.exit === 0) {
        return result.path === undefined || result.path === null ? '' : String(result.path);
      }
      var code = result && typeof result === 'object' && result.exit !== undefined ? String(result.exit) : '?';
      throw new Error('installer exit ' + code);
    }

    async function run(job) {
      try {
        var path = await download(job);
        finish(job, 'installed', 'path', path);
      } catch (e) {
        var cancelled = job.cancelled;
        if (jobs[job.name] === job) delete jobs[job.name];
        if (job.reader) {
          try {
            job.reader.cancel().then(ignore, ignore);
          } catch (x) {
            // Already closed.
          }
        }
        // The shell drops the partial download; its answer does not matter.
        call('velto_torvan_cancel', {}).then(ignore, ignore);
        finish(job, cancelled ? 'cancelled' : 'failed', 'reason', errorText(e));
      }
    }

    function pump() {
      while (!active && queue.length) {
        var job = queue.shift();
        if (job.done) continue;
        active = job;
        run(job).then(next, next);
      }
    }

    function next() {
      active = null;
      pump();
    }

    function install(msg) {
      var key = msg.key;
      var name = keyName(key);
      var running = jobs[name];
      if (running) {
        running.keys.push(key);
        return;
      }
      var url = msg.url === undefined || msg.url === null ? '' : String(msg.url);
      try {
        url = new URLCtor(url, w.location.href).href;
      } catch (e) {
        // Left as given; the address rule decides.
      }
      msg.url = url;
      if (!ADDRESS_RULE.test(url)) {
        reply({ veltoTorvanReply: 1, op: 'state', key: key, state: 'failed',
                reason: 'not a Velto address' });
        return;
      }
      var fileName;
      try {
        fileName = fileNameOf(url, key);
      } catch (e) {
        // A malformed percent-escape: refuse before anything is downloaded.
        reply({ veltoTorvanReply: 1, op: 'state', key: key, state: 'failed',
                reason: 'bad file name' });
        return;
      }
      var job = {
        key: key,
        keys: [key],
        name: name,
        req: msg,
        fileName: fileName,
        cancelled: false,
        ac: typeof AbortController === 'function' ? new AbortController() : null,
        reader: null,
        done: false
      };
      jobs[name] = job;
      queue.push(job);
      pump();
    }

    function cancel(msg) {
      var job = jobs[keyName(msg.key)];
      if (!job) return;
      job.cancelled = true;
      if (job !== active) {
        // Still waiting for its turn: nothing was downloaded, so it ends at once.
        finish(job, 'cancelled', 'reason', 'cancelled');
        return;
      }
      if (job.ac) {
        try {
          job.ac.abort();
        } catch (e) {
          // Nothing to abort any more.
        }
      }
    }

    function installed(msg) {
      var id = msg.id;
      call('velto_torvan_installed', {}).then(function (apps) {
        reply({ veltoTorvanReply: 1, op: 'installed', id: id, apps: apps ? apps : [] });
      }, function () {
        reply({ veltoTorvanReply: 1, op: 'installed', id: id, apps: [] });
      });
    }

    function launch(msg) {
      var id = msg.id;
      var path = msg.path ? String(msg.path) : '';
      call('velto_torvan_launch', { path: path }).then(function () {
        reply({ veltoTorvanReply: 1, op: 'launched', id: id });
      }, function (e) {
        reply({ veltoTorvanReply: 1, op: 'launched', id: id, error: errorText(e) });
      });
    }

    w.addEventListener('message', function (event) {
      try {
        if (event.source !== w) return;
        var msg = event.data;
        if (!msg || typeof msg !== 'object' || msg.veltoTorvan !== 1) return;
        switch (msg.op) {
          case 'hello':
            reply({ veltoTorvanReply: 1, op: 'hello', ok: true });
            break;
          case 'install':
            install(msg);
            break;
          case 'installed':
            installed(msg);
            break;
          case 'launch':
            launch(msg);
            break;
          case 'cancel':
            cancel(msg);
            break;
          default:
            break;
        }
      } catch (e) {
        // A malformed request must not disturb the page.
      }
    });

    // Posted before the page's scripts run, so a page that must not miss it says hello itself.
    reply({ veltoTorvanReply: 1, op: 'hello', ok: true });
  } catch (e) {
    // Never let this piece stop the ones after it.
  }
})();
