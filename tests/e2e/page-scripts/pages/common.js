// Shared by the test pages: ordered reports to the fake platform and a small plan runner.
(function () {
  'use strict';
  var queue = Promise.resolve();
  // Reports reach the server in the order they are made.
  window.report = function (data) {
    queue = queue.then(function () {
      return fetch('/__report', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(data)
      }).catch(function () {});
    });
    return queue;
  };
  window.sleep = function (ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  };

  var replies = [];
  window.testReplies = replies;
  window.testPongs = [];
  window.addEventListener('message', function (e) {
    var d = e.data;
    if (d && d.veltoTorvanReply === 1) {
      replies.push(d);
      report({ kind: 'reply', data: d, keys: Object.keys(d) });
    }
    if (d && d.type === 'velto.tts.pong') {
      testPongs.push(e.origin);
      report({ kind: 'pong', origin: e.origin, href: location.href });
    }
  });

  function matches(reply, want) {
    for (var k in want) if (reply[k] !== want[k]) return false;
    return true;
  }
  function count(want) {
    return replies.filter(function (r) { return matches(r, want); }).length;
  }

  // Steps: {post, target} | {wait_ms} | {wait_reply, nth, timeout_ms} |
  // {wait_final, nth, timeout_ms} | {frame, id, sandbox} | {eval} | {report}
  window.runPlan = async function (plan, name) {
    var frames = {};
    for (var i = 0; i < plan.length; i++) {
      var step = plan[i];
      if (step.post !== undefined) {
        window.postMessage(step.post, step.target || '*');
      } else if (step.wait_ms !== undefined) {
        await sleep(step.wait_ms);
      } else if (step.wait_reply !== undefined) {
        var end = Date.now() + (step.timeout_ms || 15000);
        var nth = step.nth || 1;
        while (count(step.wait_reply) < nth && Date.now() < end) await sleep(20);
        if (count(step.wait_reply) < nth) await report({ kind: 'timeout', step: i });
      } else if (step.wait_final !== undefined) {
        // The nth final state of a job's key.
        var until = Date.now() + (step.timeout_ms || 15000);
        var want = step.nth || 1;
        var finals = function () {
          return replies.filter(function (r) {
            return r.op === 'state' && r.key === step.wait_final &&
                   (r.state === 'installed' || r.state === 'failed' || r.state === 'cancelled');
          }).length;
        };
        while (finals() < want && Date.now() < until) await sleep(20);
        if (finals() < want) await report({ kind: 'timeout', step: i });
      } else if (step.frame !== undefined) {
        // A frame that cannot load (a refused certificate, say) does not hold the plan up.
        var loaded = await new Promise(function (resolve) {
          var f = document.createElement('iframe');
          f.src = step.frame;
          if (step.sandbox !== undefined) f.setAttribute('sandbox', step.sandbox);
          f.onload = function () { resolve(true); };
          setTimeout(function () { resolve(false); }, 5000);
          document.body.appendChild(f);
          frames[step.id] = f;
        });
        await report({ kind: 'frame-loaded', id: step.id, loaded: loaded });
      } else if (step.eval !== undefined) {
        (0, eval)(step.eval);
      } else if (step.report !== undefined) {
        await report({ kind: step.report, pongs: testPongs.length, replies: replies.length });
      }
    }
    await report({ kind: 'done', plan: name || '', early: window.__TEST_EARLY__ || null });
  };

  // A page that runs the plan the test put at /test/plan.json.
  window.runServedPlan = async function () {
    var resp = await fetch('/test/plan.json', { cache: 'no-store' });
    var plan = await resp.json();
    await runPlan(plan, 'served');
  };
})();
