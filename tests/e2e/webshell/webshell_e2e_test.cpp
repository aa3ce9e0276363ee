// End-to-end tests of the shell: real windows of the test host, pages from a loopback HTTPS
// server, answers checked as the pages saw them.
#include "e2e_fixture.h"

namespace webshell_e2e {
namespace {

// The page runs the whole list of calls first, gathers the answers in one object and sends it in a
// single report; the expectations afterwards compare that object field by field. An answer carries
// `s` (ok or err), `v` (the value or error) and `n`, the number of times the call settled, so an
// answer delivered twice shows as a wrong `n`.
TEST_F(ShellE2E, HttpsPageCallsThroughTheBridge) {
  serve("/calls.html", R"(
  const r = {};
  const I = window.__WEBSHELL_INTERNALS__;
  r.objects = [typeof I, typeof I.invoke, typeof __WEBSHELL__.core.invoke, Object.isFrozen(I),
               Object.isFrozen(__WEBSHELL__), Object.isFrozen(__WEBSHELL__.core)];
  try { window.__WEBSHELL_INTERNALS__ = {}; } catch (e) {}
  try { I.invoke = () => 0; } catch (e) {}
  try { delete window.__WEBSHELL__; } catch (e) {}
  r.kept = window.__WEBSHELL_INTERNALS__ === I && I.invoke.length === 2 && !!window.__WEBSHELL__;
  r.version = await settle(I.invoke('shell:app.version', {}));
  r.name = await call('shell:app.name');
  r.identifier = await call('shell:app.identifier');
  r.echo = await call('test.echo', {a: [1, 'x'], b: null});
  r.echo_array = await call('test.echo', [1, 2]);
  r.echo_null = await call('test.echo', null);
  r.echo_number = await call('test.echo', 5);
  r.surrogate = await call('test.echo', {t: 'a\ud800b'});
  r.fail = await call('test.fail', {});
  r.refused = await call('test.secret', {});
  r.near_miss = await call('SHELL:app.version', {});
  r.trailing = await call('shell:app.version ', {});
  r.missing = await call('test.missing', {});
  r.later = await call('test.later', {});
  r.race = await call('test.race', {});
  r.unanswered = await call('test.unanswered', {}, 800);
  const big = new Uint8Array(1024 * 1024);
  for (let i = 0; i < big.length; ++i) big[i] = i % 251;
  r.bytes = await call('test.echo', big);
  r.buffer = await call('test.echo', new Uint8Array([1, 2, 3]).buffer);
  r.view = await call('test.echo', new DataView(new Uint8Array([9, 9, 9, 9]).buffer, 1, 2));
  r.bytes_refused = await call('test.secret', new Uint8Array(4));
  r.list = await call('shell:window.list');
  r.visible = await call('shell:window.is_visible');
  r.title = await call('shell:window.title');
  r.size = await call('shell:window.inner_size');
  r.decorated = await call('shell:window.is_decorated');
  r.resizable = await call('shell:window.is_resizable');
  r.scale = await call('shell:window.scale_factor');
  r.url = await call('test.url', {});
  report('calls', r);
)");
  // The query and fragment are there for `test.url`, which must give the address back whole, and
  // the size for `inner_size`, which is expected to answer with these same numbers.
  start(scenario({{{"label", "main"}, {"page", base() + "/calls.html?q=1#f"}, {"size", {720, 480}}}}));
  json r = report("calls");
  EXPECT_EQ(r["objects"], json::parse(R"(["object","function","function",true,true,true])"));
  // The page has tried to replace the internals object, to overwrite `invoke` and to delete the
  // public object. The length test tells the functions apart: the real `invoke` declares 2
  // parameters, the replacement `() => 0` has 0.
  EXPECT_EQ(r["kept"], true);
  EXPECT_EQ(r["version"], ok("9.9.9"));
  EXPECT_EQ(r["name"], ok("Shell-test"));
  EXPECT_EQ(r["identifier"], ok("io.webshell.e2e"));
  EXPECT_EQ(r["echo"], ok({{"a", {1, "x"}}, {"b", nullptr}}));
  EXPECT_EQ(r["echo_array"], ok({1, 2}));
  EXPECT_EQ(r["echo_null"], ok(nullptr));
  EXPECT_EQ(r["echo_number"], ok(5));
  // A lone surrogate has no UTF-8 form, so it arrives as U+FFFD, the bytes EF BF BD. The literal
  // is split before `b` because `b` is a hex digit: written as one string, `\xBDb` would be read
  // as a single, too large escape.
  EXPECT_EQ(r["surrogate"], ok({{"t",
                                 "a\xEF\xBF\xBD"
                                 "b"}}));
  EXPECT_EQ(r["fail"], err("boom"));
  EXPECT_EQ(r["refused"], err("Command test.secret not allowed by ACL"));
  // Names are compared exactly, case and spaces included. In the next expectation the two spaces
  // are intended: one ends the command name `shell:app.version `, the other belongs to the
  // message.
  EXPECT_EQ(r["near_miss"], err("Command SHELL:app.version not allowed by ACL"));
  EXPECT_EQ(r["trailing"], err("Command shell:app.version  not allowed by ACL"));
  // A command that no handler answers gets a different error from one the rules refuse, so a page
  // can tell the two apart.
  EXPECT_EQ(r["missing"], err("Command test.missing not found"));
  EXPECT_EQ(r["later"], ok("later"));
  // `n` shows the page saw one answer; the host's line shows that one of the competing answers was
  // accepted on its side too.
  EXPECT_EQ(r["race"]["n"], 1);
  EXPECT_TRUE(host_->wait_for_line(std::regex("host: race accepted 1$"), 5s));
  // The page gives this call 800 ms; `kPending` stands for a promise that had not settled by then,
  // neither answered nor failed.
  EXPECT_EQ(r["unanswered"], kPending);
  // Repeats the page's own fill rule, so the sum is worked out independently of the transfer. The
  // 1048576 bytes are 4177 full runs of 0..250 (31375 each) plus 0..148 (11026), which makes
  // 131064401. A lost or repeated piece changes the count, and damaged bytes would nearly surely
  // change the sum.
  std::uint64_t sum = 0;
  for (int i = 0; i < 1024 * 1024; ++i) sum += i % 251;
  EXPECT_EQ(r["bytes"], ok({{"bytes", 1024 * 1024}, {"sum", sum}, {"content_type", ""}}));
  EXPECT_EQ(r["buffer"], ok({{"bytes", 3}, {"sum", 6}, {"content_type", ""}}));
  // The view starts at offset 1 and covers 2 of the 4 nines, so 2 bytes with sum 18 are right.
  // Sending the whole underlying buffer would give 4 bytes and 36.
  EXPECT_EQ(r["view"], ok({{"bytes", 2}, {"sum", 18}, {"content_type", ""}}));
  EXPECT_EQ(r["bytes_refused"], err("Command test.secret not allowed by ACL"));
  EXPECT_EQ(r["list"], ok({"main"}));
  EXPECT_EQ(r["visible"], ok(true));
  EXPECT_EQ(r["title"], ok("webshell test"));
  EXPECT_EQ(r["size"], ok({{"width", 720}, {"height", 480}}));
  EXPECT_EQ(r["decorated"], ok(true));
  EXPECT_EQ(r["resizable"], ok(true));
  EXPECT_EQ(r["scale"], ok(1.0));
  EXPECT_EQ(r["url"], ok(base() + "/calls.html?q=1#f"));
  // This comes from the host's own attempt to build a second window labelled `main`, not from a
  // call of the page, so it is looked for in the host's output.
  EXPECT_TRUE(host_->wait_for_line(
      std::regex("host: rebuild refused: a window with the label `main` already exists"), 1s));
}

// The 3000 calls are started before any is awaited, in three kinds chosen by `i % 3`: call 3
// echoes `{i: 3}`, call 4 asks for the version, call 5 fails with `boom`. Since each echo carries
// its own index, answers handed to the wrong caller are counted in `wrong`. The comparison is on
// JSON text, so the key order s, v, n matters.
TEST_F(ShellE2E, ThousandsOfCallsInFlightAndAHugeArgument) {
  serve("/load.html", R"(
  const r = {};
  const calls = [];
  for (let i = 0; i < 3000; ++i)
    calls.push(i % 3 === 0 ? call('test.echo', {i}, 20000)
             : i % 3 === 1 ? call('shell:app.version', {}, 20000)
                           : call('test.fail', {}, 20000));
  const answers = await Promise.all(calls);
  r.wrong = answers.filter((a, i) => JSON.stringify(a) !== JSON.stringify(
      i % 3 === 0 ? {s: 'ok', v: {i}, n: 1} : i % 3 === 1 ? {s: 'ok', v: '9.9.9', n: 1}
                                                        : {s: 'err', v: 'boom', n: 1})).length;
  r.huge = await call('test.size', {s: 'x'.repeat(64 * 1024 * 1024)}, 60000);
  r.after = await call('shell:app.version');
  report('load', r);
)");
  start(scenario({{{"label", "main"}, {"page", base() + "/load.html"}}}));
  // The wait has to outlast the page's own limits: up to 20 s for the calls in flight and then up
  // to 60 s for the huge one.
  json r = report("load", 90s);
  EXPECT_EQ(r["wrong"], 0);
  // `test.size` answers with the length of the string, 67108864 here, so the argument is known to
  // have arrived whole without being sent back.
  EXPECT_EQ(r["huge"], ok(64 * 1024 * 1024));
  // A plain call after the huge one shows that the bridge still works once it has carried it.
  EXPECT_EQ(r["after"], ok("9.9.9"));
}

TEST_F(ShellE2E, AppSchemePagesAreLocal) {
  // These pages come from the app scheme and not from a server, so the scenario gets a local grant
  // for `main` in place of the default rules.
  json s = scenario({{{"label", "main"}, {"page", "index.html"}}}, {local_grant({"main"})});
  // The document is handed to the host as an asset, but it is built with the loopback server's
  // address, because the report still has to go there.
  s["assets"] = {{"/index.html", page(base(), R"(
  const r = {};
  r.href = location.href;
  r.version = await call('shell:app.version');
  r.echo = await call('test.echo', {x: 1});
  r.bytes = await call('test.echo', new Uint8Array([5, 6]));
  r.missing_asset = (await fetch('app://localhost/nothing.js')).status;
  r.asset = (await fetch('app://localhost/other.html')).status;
  report('local', r);
)")},
                 {"/other.html", "<p>other</p>"}};
  start(s);
  json r = report("local");
  // The scenario names the page as plain `index.html`; the full address shows which scheme and
  // host such a name is resolved against.
  EXPECT_EQ(r["href"], "app://localhost/index.html");
  EXPECT_EQ(r["version"], ok("9.9.9"));
  EXPECT_EQ(r["echo"], ok({{"x", 1}}));
  EXPECT_EQ(r["bytes"], ok({{"bytes", 2}, {"sum", 11}, {"content_type", ""}}));
  // A missing asset must be a proper HTTP-like answer. If the fetch were rejected instead, the
  // page's `await` would throw and the report would not be sent.
  EXPECT_EQ(r["missing_asset"], 404);
  EXPECT_EQ(r["asset"], 200);
}

TEST_F(ShellE2E, PagesOutsideTheRulesAreRefused) {
  // Same server and port under another host name. Rules match on the host, so this is a different
  // origin to them although the same process answers.
  const std::string other = "https://localhost:" + std::to_string(server_->port());
  server_->route("GET", "/refused.html", Response::html(page(other, R"(
  const r = {label: new URLSearchParams(location.search).get('w')};
  r.version = await call('shell:app.version');
  r.echo = await call('test.echo', {});
  r.bytes = await call('test.echo', new Uint8Array(1));
  report('refused-' + r.label, r);
)")));
  // "main" on a host the remote grant does not name; "velto-game", a label no grant names, on
  // the granted host; a remote page where only local pages are granted.
  start(scenario({{{"label", "main"}, {"page", other + "/refused.html?w=main"}},
                  {{"label", "velto-game"}, {"page", base() + "/refused.html?w=game"}}}));
  // Reports are named after the `w` parameter in the address, not after the window label, which is
  // why the window `velto-game` is looked up as `game`.
  for (const char* label : {"main", "game"}) {
    json r = report(std::string("refused-") + label);
    EXPECT_EQ(r["version"], err("Command shell:app.version not allowed by ACL")) << label;
    EXPECT_EQ(r["echo"], err("Command test.echo not allowed by ACL")) << label;
    // Raw bytes must be refused with the same words as JSON arguments.
    EXPECT_EQ(r["bytes"], err("Command test.echo not allowed by ACL")) << label;
  }
}

TEST_F(ShellE2E, FramesHaveNoBridgeAndForgedCallsAreDropped) {
  // The address by number makes this a different origin from the top page while the same server
  // answers, so one frame is cross-origin and the other is same-origin.
  const std::string cross = "https://127.0.0.1:" + std::to_string(server_->port());
  // Both frames try the message handler and the bridge scheme directly, with made-up keys.
  const std::string forge = R"(
  r.internals = typeof window.__WEBSHELL_INTERNALS__;
  r.api = typeof window.__WEBSHELL__;
  r.init = typeof window.__INIT_RAN;
  const h = window.webkit.messageHandlers.webshellIpc;
  const fake = '0123456789abcdef'.repeat(4);
  r.post = await settle(h.postMessage(fake + JSON.stringify([location.href, 'shell:app.version', {}])), 1500);
  r.post_object = await settle(h.postMessage({cmd: 'shell:app.version'}), 1500);
  try {
    const resp = await fetch('webshell-ipc://localhost/shell%3Aapp.version',
        {method: 'POST', body: new Uint8Array(1), headers: {'Webshell-Invoke-Key': fake}});
    r.fetch = resp.status;
  } catch (e) { r.fetch = 'error'; }
  try { r.parent = typeof window.parent.__WEBSHELL__; } catch (e) { r.parent = 'blocked'; }
)";
  // Built with its own origin as the report address, and served separately from the same-origin
  // frame so that the two reports can be told apart. The shared script expects `r` to exist, hence
  // the declaration put in front of it.
  server_->route("GET", "/frame.html",
                 Response::html(page(cross, "const r = {};" + forge + "report('cross-frame', r);")));
  serve("/same-frame.html", "const r = {};" + forge + "report('same-frame', r);");
  // The top page does have the bridge, so its own forged message tests the key check alone: right
  // frame, right address, granted command, wrong key.
  serve("/top.html", R"(
  const r = {init_saw: window.__INIT_SAW, init_ran: window.__INIT_RAN};
  r.version = await call('shell:app.version');
  const h = window.webkit.messageHandlers.webshellIpc;
  r.forged = await settle(h.postMessage('f'.repeat(64) + JSON.stringify([location.href, 'shell:app.version', {}])), 1500);
  report('top', r);
)",
        "<iframe src=\"" + cross + "/frame.html\"></iframe><iframe src=\"/same-frame.html\"></iframe>");
  // The init script reads `invoke` without a guard, so it would throw if it ran before the bridge
  // was in place. It also counts its runs on the window object it runs in.
  json w = {{"label", "main"},
            {"page", base() + "/top.html"},
            {"init_script",
             "window.__INIT_SAW = typeof window.__WEBSHELL_INTERNALS__.invoke;"
             "window.__INIT_RAN = (window.__INIT_RAN || 0) + 1;"}};
  start(scenario({w}));
  json top = report("top");
  EXPECT_EQ(top["init_saw"], "function");
  // One run in the top document. Each frame has a window object of its own, so the `undefined`
  // expected for `init` there means the script did not run in frames at all.
  EXPECT_EQ(top["init_ran"], 1);
  EXPECT_EQ(top["version"], ok("9.9.9"));
  // The raw reply promise resolves with undefined (no answer), which JSON leaves out.
  EXPECT_EQ(top["forged"], json({{"s", "ok"}, {"n", 1}}));
  for (const char* kind : {"cross-frame", "same-frame"}) {
    json r = report(kind);
    SCOPED_TRACE(kind);
    EXPECT_EQ(r["internals"], "undefined");
    EXPECT_EQ(r["api"], "undefined");
    EXPECT_EQ(r["init"], "undefined");
    // A dropped message resolves the raw promise with nothing: `s` is ok because it did not
    // reject, and `v` is absent because there is no answer to carry. The object form, which has no
    // key text at all, ends the same way.
    EXPECT_EQ(r["post"], json({{"s", "ok"}, {"n", 1}}));
    EXPECT_EQ(r["post_object"], json({{"s", "ok"}, {"n", 1}}));
    // Either outcome is accepted, a failed fetch (`error`) or a status other than 200, since what
    // matters is that the command is not answered.
    EXPECT_NE(r["fetch"], 200);
  }
  // Reading a property of a cross-origin parent throws, and the script records that as `blocked`.
  // A same-origin frame may read its parent's objects under the ordinary rules of the web, so
  // `object` is the expected result there.
  EXPECT_EQ(report("cross-frame")["parent"], "blocked");
  EXPECT_EQ(report("same-frame")["parent"], "object");
  // Every forged call is logged, on a line of its own or counted in a summary, and no line
  // names a key.
  ASSERT_TRUE(velto::test::wait_until([&] { return dropped_calls(*host_).total() >= 7; }, 10s))
      << host_->describe();
  // Keys here are 64 hex digits. Looking for a run of 32 also catches a key that was cut in half
  // before being logged, and it covers the made-up keys as well as the real one.
  for (const auto& l : host_->lines(velto::test::Stream::err))
    EXPECT_FALSE(std::regex_search(l.text, std::regex("[0-9a-f]{32}"))) << l.text;
}

// The page posts 100000 messages without awaiting them and then makes one real call behind them,
// so its answer shows that the flood does not block or break the bridge.
TEST_F(ShellE2E, AFloodOfKeylessCallsIsSummedUp) {
  serve("/flood.html", R"(
  const h = window.webkit.messageHandlers.webshellIpc;
  for (let i = 0; i < 100000; ++i) h.postMessage('no key');
  report('flooded', {version: await call('shell:app.version')});
)");
  start(scenario({{{"label", "main"}, {"page", base() + "/flood.html"}}}));
  EXPECT_EQ(report("flooded")["version"], ok("9.9.9"));  // the bridge still serves the page
  // The rest of the count comes out within a second of the last line.
  ASSERT_TRUE(velto::test::wait_until([&] { return dropped_calls(*host_).total() >= 100000; }, 30s))
      << dropped_calls(*host_).total();
  // Taken afresh once the wait is over. The wait asks for at least 100000, so the exact comparison
  // that follows is what catches calls counted twice.
  const DroppedCalls seen = dropped_calls(*host_);
  EXPECT_EQ(seen.total(), 100000u);
  // One full line for the first dropped call; the other 99999 have to be accounted for in summary
  // lines.
  EXPECT_EQ(seen.first_lines, 1);
  EXPECT_EQ(seen.first_line,
            "webshell: dropped a page call without this run's invoke key (window `main`)");
  EXPECT_LT(seen.lines, 100) << "a line per call or nearly so";
}

// Every case runs twice, as a small call (a script message) and padded past the large-call
// line (a fetch body), and both must be answered alike.
TEST_F(ShellE2E, LargeCallsAreAnsweredAsScriptMessagesAre) {
  // The frame is given another origin than the page, so the forged large calls are tried both from
  // a granted page and from a foreign frame inside it.
  const std::string cross = "https://127.0.0.1:" + std::to_string(server_->port());
  // Large calls made straight to the scheme, with a made-up key, none, or one too short.
  const std::string forge = R"(
  async function forgeAll(r) {
    const big = JSON.stringify({pad: 'x'.repeat(70000)});
    const post = async key => {
      const headers = {'Webshell-Page': location.href, 'Webshell-Length': '' + big.length};
      if (key !== undefined) headers['Webshell-Invoke-Key'] = key;
      try {
        const resp = await fetch('webshell-ipc://localhost/json/shell%3Aapp.version',
                                 {method: 'POST', body: big, headers});
        return resp.status + ':' + await resp.text();
      } catch (e) { return 'error'; }
    };
    r.forged_key = await post('0123456789abcdef'.repeat(4));
    r.no_key = await post();
    r.short = await post('abc');
  }
)";
  server_->route(
      "GET", "/frame.html",
      Response::html(page(cross, forge + "const r = {}; await forgeAll(r); report('frame', r);")));
  // `both` makes each call twice, bare and with a pad of 70000 characters, and stores the pair, so
  // index 0 is the small call and index 1 the large one. The `line` case needs exact lengths:
  // `fixed` adds the 64-character key, the two brackets, the two commas, the quoted address and
  // command and the empty `{"s":""}`, and the filler makes up the rest.
  server_->route("GET", "/granted/large.html",
                 Response::html(page(base(), forge + R"(
  const r = {};
  const pad = {pad: 'x'.repeat(70000)};
  const both = async (name, args, run) => {
    r[name] = [await run(args), await run(Object.assign({}, args, pad))];
  };
  await both('echo', {a: [1, 'x']}, a => call('test.echo', a));
  await both('transport', {}, a => call('test.transport', a));
  await both('fail', {}, a => call('test.fail', a));
  await both('refused', {}, a => call('test.secret', a));
  await both('missing', {}, a => call('test.missing', a));
  await both('race', {}, a => call('test.race', a));
  await both('unanswered', {}, a => call('test.unanswered', a, 800));
  // Right at the line: the call's whole text (key and envelope) is 65535 or 65536 code units.
  const fixed = 64 + 1 + JSON.stringify(location.href).length + 1 +
                JSON.stringify('test.transport').length + 1 + '{"s":""}'.length + 1;
  r.line = [await call('test.transport', {s: 'x'.repeat(65535 - fixed)}),
            await call('test.transport', {s: 'x'.repeat(65536 - fixed)})];
  // Over the limit set for one call (1 MiB here), as text and as raw bytes; just under passes.
  r.limit = [await call('test.size', {s: 'x'.repeat(1024 * 1024)}),
             await call('test.echo', new Uint8Array(1024 * 1024 + 1)),
             await call('test.size', {s: 'x'.repeat(1000000)})];
  // The page's address changes while the call is being made: the shell judges the address
  // the web view has by then, which no grant covers.
  const moving = (where, args) => ({toJSON() { history.pushState(null, '', where); return args; }});
  r.moved = [await call('test.echo', moving('/elsewhere/1', {}))];
  history.pushState(null, '', '/granted/large.html');
  r.back = await call('test.echo', {});
  r.moved.push(await call('test.echo', moving('/elsewhere/2', pad)));
  history.pushState(null, '', '/granted/large.html');
  r.forged = {};
  await forgeAll(r.forged);
  report('large', r);
)",
                                     "<iframe src=\"" + cross + "/frame.html\"></iframe>")));
  // The grant covers paths below `/granted/` and no more, which lets the page step outside it with
  // `pushState` without being reloaded.
  json s = scenario({{{"label", "main"}, {"page", base() + "/granted/large.html"}}},
                    {remote_grant("https://app.velto.localhost:*/granted/*", {"main"})});
  // The lowered limit keeps the refused calls small enough to build quickly; the `limit`
  // expectations depend on this number.
  s["max_call_bytes"] = 1024 * 1024;
  start(s);
  json r = report("large");
  const json small = {{"a", {1, "x"}}};
  json padded = small;
  padded["pad"] = std::string(70000, 'x');
  // Compared with `==` and a shortened dump on purpose: a failing `EXPECT_EQ` would print the
  // 70000-character pad on both sides.
  EXPECT_TRUE(r["echo"] == json({ok(small), ok(padded)})) << r["echo"].dump().substr(0, 300);
  // The handler answers with the way the call came in, so this proves that the padded variants
  // really do take the other route. Without it, the pairs below could agree merely because both
  // went the same way.
  EXPECT_EQ(r["transport"], json({ok("message"), ok("scheme")}));
  EXPECT_EQ(r["fail"], json({err("boom"), err("boom")}));
  EXPECT_EQ(r["refused"], json({err("Command test.secret not allowed by ACL"),
                                err("Command test.secret not allowed by ACL")}));
  EXPECT_EQ(r["missing"],
            json({err("Command test.missing not found"), err("Command test.missing not found")}));
  // Whichever route the call takes, competing answers must settle it once.
  EXPECT_EQ(r["race"][0]["n"], 1);
  EXPECT_EQ(r["race"][1]["n"], 1);
  EXPECT_TRUE(host_->wait_for_line(std::regex("host: race accepted 1$"), 5s));
  EXPECT_EQ(r["unanswered"], json({kPending, kPending}));
  // 65535 code units still go as a message; one more, 65536, goes through the scheme.
  EXPECT_EQ(r["line"], json({ok("message"), ok("scheme")}));
  const std::string too_large = "call too large: the shell takes at most 1048576 bytes";
  // The first text is 1048576 characters before its envelope is added and so is over the limit;
  // the raw body is over by a single byte; 1000000 characters plus envelope stay below it.
  EXPECT_EQ(r["limit"], json({err(too_large), err(too_large), ok(1000000)}));
  // `toJSON` runs while the arguments are being turned into text, so the address changes in the
  // middle of the call. The first call is small and the second padded, and neither `/elsewhere/`
  // address matches the grant. The page returns to its own address in between, and `back` shows
  // that calls work again from there.
  EXPECT_EQ(r["moved"], json({err("Command test.echo not allowed by ACL"),
                              err("Command test.echo not allowed by ACL")}));
  EXPECT_EQ(r["back"], ok(json::object()));
  // Forged large calls get no answer, as forged script messages do, and are logged.
  for (const json& f : {r["forged"], report("frame")}) {
    // The script joins status and body with a colon, so `204:` means an empty answer: the page
    // learns neither the version nor an error text.
    EXPECT_EQ(f["forged_key"], "204:");
    EXPECT_EQ(f["no_key"], "204:");
    EXPECT_EQ(f["short"], "204:");
  }
  EXPECT_TRUE(host_->wait_for_line(
      std::regex("dropped a page call without this run's invoke key \\(window `main`\\)"), 5s));
}

// Both windows load the same page; `w` decides which event each listens for besides `ordered`. The
// page works in steps: subscribe, report, wait for `/go`, then `main` emits. The second window
// collects for 4 s after its own report, so whatever `main` sends to it has to arrive in that
// time.
TEST_F(ShellE2E, EventsReachOnlyDocumentsThatListen) {
  serve("/events.html", R"(
  const me = new URLSearchParams(location.search).get('w');
  const got = [];
  const want = me === 'main' ? 'ping' : 'other';
  const unlisten = await __WEBSHELL__.event.listen(want, e => got.push([e.event, e.payload]));
  const keys = [];
  await __WEBSHELL__.event.listen('ordered', e => keys.push(Object.keys(e.payload)));
  await report('listening-' + me, {});
  if (me === 'main') {
    while (!(await fetch(REPORT.replace('__report', 'go'))).ok) await sleep(100);
    const r = {};
    r.emit = await call('test.emit', {event: 'ping', payload: {n: 1}});
    r.emit_page = await call('shell:event.emit', {event: 'other', payload: 2});
    r.emit_to = await call('shell:event.emit_to', {target: 'main', event: 'ping', payload: 3});
    r.emit_to_other = await call('shell:event.emit_to', {target: 'second', event: 'ping', payload: 4});
    r.text = await call('test.emit_text', {event: 'ordered', text: '{"b":1,"a":2}'});
    r.bad_text = await call('test.emit_text', {event: 'ordered', text: '1);alert(1'});
    r.bad_name = await call('shell:event.emit', {event: 'bad name', payload: 0});
    await sleep(300);
    await unlisten();
    r.after = await call('test.emit', {event: 'ping', payload: 5});
    await sleep(300);
    r.got = got;
    r.keys = keys;
    report('events-main', r);
  } else {
    await sleep(4000);
    report('events-second', {got, keys});
  }
)");
  start(scenario({{{"label", "main"}, {"page", base() + "/events.html?w=main"}},
                  {{"label", "second"}, {"page", base() + "/events.html?w=second"}}}));
  // Both reports are needed before `/go` is opened. An event sent before the second window listens
  // would be lost to it, and its expected list would come out short.
  report("listening-main");
  report("listening-second");
  // `main` polls this address until it answers with success, so adding the route is the starting
  // signal.
  server_->route("GET", "/go", Response::json(true));
  json m = report("events-main");
  json s = report("events-second");
  EXPECT_EQ(m["emit"], ok(nullptr));
  EXPECT_EQ(m["emit_page"], ok(nullptr));
  EXPECT_EQ(m["emit_to"], ok(nullptr));
  EXPECT_EQ(m["emit_to_other"], ok(nullptr));
  EXPECT_EQ(m["text"], ok(nullptr));
  // The text would close a surrounding call if it were pasted into a script. It is refused as a
  // payload, and the single entry in `keys` confirms that no listener received it.
  EXPECT_EQ(m["bad_text"], err("the event payload is not JSON"));
  EXPECT_EQ(m["bad_name"], err("invalid event name `bad name`"));
  EXPECT_EQ(m["after"], ok(nullptr));
  // Payload 1 was sent to all windows and 3 to `main` by name. Payload 2 is missing because `main`
  // does not listen for `other`, 4 because it was addressed to `second`, and 5 because it came
  // after `unlisten`.
  EXPECT_EQ(m["got"], json::parse(R"([["ping",{"n":1}],["ping",3]])"));
  // The payload text `{"b":1,"a":2}` keeps its key order. Passing it through a sorted map on the
  // way would give a, b.
  EXPECT_EQ(m["keys"], json::parse(R"([["b","a"]])"));
  // The `ping` addressed to this window by name is absent too: being the target is not enough, the
  // document must also listen for that event.
  EXPECT_EQ(s["got"], json::parse(R"([["other",2]])"));
  EXPECT_EQ(s["keys"], json::parse(R"([["b","a"]])"));
}

// A certificate of our own making, in the test's folder: self-signed, or signed by `ca`.
struct Pki {
  // Paths of the PEM files, not their contents.
  std::string cert, key;
};
// The name becomes the file name, so two certificates in one test need different names or the
// later one overwrites the earlier. The name `ca` has a second effect: it makes the certificate a
// CA.
Pki make_cert(const std::string& name, const Pki* ca = nullptr) {
  const std::string dir = velto::test::e2e_dir();
  Pki p{dir + "/" + name + ".pem", dir + "/" + name + ".key"};
  std::vector<std::string> argv = {"openssl",
                                   "req",
                                   "-newkey",
                                   "ec",
                                   "-pkeyopt",
                                   "ec_paramgen_curve:P-256",
                                   "-nodes",
                                   "-keyout",
                                   p.key,
                                   "-out",
                                   p.cert,
                                   "-days",
                                   "2",
                                   "-subj",
                                   "/CN=localhost",
                                   "-addext",
                                   "subjectAltName=DNS:localhost,IP:127.0.0.1"};
  if (ca) {
    // The issuer's files must already exist, so the CA has to be made before the certificates it
    // signs.
    argv.insert(argv.end(), {"-CA", ca->cert, "-CAkey", ca->key});
  } else {
    // Index 2 is the place right after `openssl req`; the option makes the command write a
    // self-signed certificate instead of a signing request.
    argv.insert(argv.begin() + 2, "-x509");
  }
  // Without this constraint marked true, a verifier would not accept the certificate as the issuer
  // of another one.
  if (name == "ca") argv.insert(argv.end(), {"-addext", "basicConstraints=critical,CA:TRUE"});
  auto out = velto::test::run_command(argv, 30s);
  // `EXPECT` and not `ASSERT`, because a fatal assertion returns without a value and this function
  // has to return one. An empty result means the command was still running after 30 s.
  EXPECT_TRUE(out && out->status.success()) << (out ? out->err : "openssl did not end");
  return p;
}

// Each run opens a page that must load and one that must not. The good page shows that the extra
// certificate is in use, the other that trusting it does not switch checking off.
TEST_F(ShellE2E, ExtraCertificateIsTrustedAndNoOther) {
  // Served with the extra certificate itself, with another self-signed one, and with one that
  // a CA signed (trusted in a second run whose extra certificate is that CA).
  serve("/ok.html", "report('tls-ok', {});");
  Pki other = make_cert("other");
  FakePlatform stranger(other.cert, other.key);
  stranger.route("GET", "/x.html", Response::html("<p>must not load</p>"));
  const std::string stranger_url = "https://localhost:" + std::to_string(stranger.port()) + "/x.html";
  start(scenario({{{"label", "main"}, {"page", base() + "/ok.html"}},
                  {{"label", "second"}, {"page", stranger_url}}}));
  report("tls-ok");
  // The address is matched as part of a regular expression, so its dots and question marks are
  // escaped first: `/x.html` becomes `/x\.html`.
  EXPECT_TRUE(
      host_->wait_for_line(std::regex("host: load-failed second " +
                                      std::regex_replace(stranger_url, std::regex("[.?]"), "\\$&")),
                           30s))
      << host_->describe();
  // The connection has to end at the certificate check, before a request is sent. A failed load
  // alone would not prove that.
  EXPECT_TRUE(stranger.requests().empty());
  // The first host is let go before the second run. Its output already holds a `load-failed
  // second` line, the very text the second run waits for.
  host_.reset();

  // Now the trusted certificate is the issuer and not the one the server presents, so the chain
  // has to be followed.
  Pki ca = make_cert("ca");
  Pki leaf = make_cert("leaf", &ca);
  FakePlatform signed_server(leaf.cert, leaf.key);
  const std::string signed_base = "https://localhost:" + std::to_string(signed_server.port());
  signed_server.route("GET", "/ok.html", Response::html(page(signed_base, "report('ca-ok', {});")));
  json s = scenario({{{"label", "main"}, {"page", signed_base + "/ok.html"}},
                     {{"label", "second"}, {"page", stranger_url}}});
  s["extra_ca"] = ca.cert;
  start(s);
  // The page was built with this server's address and reports to it, so it is asked here rather
  // than the fixture's server.
  EXPECT_TRUE(signed_server.wait_for_report("ca-ok", 40s)) << host_->describe();
  EXPECT_TRUE(host_->wait_for_line(std::regex("host: load-failed second "), 30s));
  EXPECT_TRUE(stranger.requests().empty());
}

// Window changes take effect some time after the call that asks for them returns. `until`
// therefore polls up to 100 times, 50 ms apart, and returns true on a match or else the last value
// seen, so a failure shows the state the window was stuck in. It compares JSON text, which is why
// the wanted size is written with `height` before `width`.
TEST_F(ShellE2E, WindowOperationsFromOtherThreads) {
  serve("/ops.html", R"(
  const r = {};
  const until = async (name, args, want) => {
    for (let i = 0; i < 100; ++i) {
      const x = await call(name, args);
      if (JSON.stringify(x.v) === JSON.stringify(want)) return true;
      await sleep(50);
    }
    return (await call(name, args)).v;
  };
  r.hidden_visible = await call('shell:window.is_visible', {label: 'hidden'});
  r.show = await call('test.window', {label: 'hidden', op: 'show'});
  r.shown = await until('shell:window.is_visible', {label: 'hidden'}, true);
  r.shown_maximized = await until('shell:window.is_maximized', {label: 'hidden'}, true);
  r.maximize = await call('test.window', {op: 'maximize'});
  r.maximized = await until('shell:window.is_maximized', {}, true);
  r.unmaximize = await call('test.window', {op: 'unmaximize'});
  r.unmaximized = await until('shell:window.is_maximized', {}, false);
  r.resize = await call('test.window', {op: 'size', width: 500, height: 400});
  r.resized = await until('shell:window.inner_size', {}, {height: 400, width: 500});
  r.frameless = await call('test.window', {op: 'frameless'});
  r.undecorated = await until('shell:window.is_decorated', {}, false);
  r.fullscreen = await call('test.window', {op: 'fullscreen'});
  r.is_fullscreen = await until('shell:window.is_fullscreen', {}, true);
  r.unfullscreen = await call('test.window', {op: 'unfullscreen'});
  r.not_fullscreen = await until('shell:window.is_fullscreen', {}, false);
  r.center = await call('test.window', {op: 'center'});
  r.url_other = await call('test.url', {label: 'hidden'});
  r.build = await call('test.build', {label: 'extra', page: 'blank.html', threads: 8});
  r.listed = await until('shell:window.list', {}, ['extra', 'hidden', 'main']);
  r.close = await call('test.window', {label: 'extra', op: 'close'});
  r.closed = await until('shell:window.list', {}, ['hidden', 'main']);
  r.gone = await call('shell:window.title', {label: 'extra'});
  report('ops', r);
)");
  serve("/hidden.html", "");
  // The second window starts hidden but marked maximized, so that showing it also has to bring out
  // the maximized state.
  json s = scenario({{{"label", "main"}, {"page", base() + "/ops.html"}},
                     {{"label", "hidden"},
                      {"page", base() + "/hidden.html"},
                      {"visible", false},
                      {"maximized", true}}});
  s["assets"] = {{"/blank.html", "<p>blank</p>"}};
  start(s);
  json r = report("ops");
  EXPECT_EQ(r["hidden_visible"], ok(false));
  // These answers say that the operation was accepted; whether it took effect is checked in the
  // next group.
  for (const char* k : {"show", "maximize", "unmaximize", "resize", "frameless", "fullscreen",
                        "unfullscreen", "center", "close"})
    EXPECT_EQ(r[k], ok(nullptr)) << k;
  for (const char* k : {"shown", "shown_maximized", "maximized", "unmaximized", "resized", "undecorated",
                        "is_fullscreen", "not_fullscreen", "listed", "closed"})
    EXPECT_EQ(r[k], true) << k;
  EXPECT_EQ(r["url_other"], ok(base() + "/hidden.html"));
  const std::string taken = "a window with the label `extra` already exists";
  // Eight threads ask for the same label at once. One has to win, and the other seven get the
  // error for a taken label, so nothing is built twice or left without an answer.
  EXPECT_EQ(r["build"]["v"]["built"], 1);
  EXPECT_EQ(r["build"]["v"]["errors"], json(std::vector<std::string>(7, taken)));
  // Once closed, the label is unknown again, and asking for its title is an error rather than an
  // empty string.
  EXPECT_EQ(r["gone"], err("window not found: extra"));
}

TEST_F(ShellE2E, HiddenWindowRendersAndComesUpMaximisedWhenShown) {
  // The first line waits for an animation frame, so the report is not sent unless the page is
  // being drawn. The page then holds at `/go`, which gives the test time to look at the screen
  // while the window is still hidden.
  serve("/hidden.html", R"(
  const frame = await new Promise(r => requestAnimationFrame(() => r(document.visibilityState)));
  await report('frame', {frame, visible: await call('shell:window.is_visible')});
  while (!(await fetch(REPORT.replace('__report', 'go'))).ok) await sleep(100);
  const r = {show: await call('test.window', {op: 'show'})};
  for (let i = 0; i < 100 && !(await call('shell:window.is_maximized')).v; ++i) await sleep(50);
  r.maximized = await call('shell:window.is_maximized');
  r.visible = await call('shell:window.is_visible');
  report('shown', r);
)");
  Process& host = start(scenario({{{"label", "main"},
                                   {"page", base() + "/hidden.html"},
                                   {"visible", false},
                                   {"maximized", true}}}));
  json frame = report("frame");
  EXPECT_EQ(frame["frame"], "visible");  // the page renders although the window is hidden
  EXPECT_EQ(frame["visible"], ok(false));
  // The shell's own answer is not enough here: this asks the window system whether the process has
  // a window on screen. It must come before `/go` is opened, because the page shows the window
  // right after that.
  EXPECT_TRUE(velto::test::viewable_windows_of_pid(host.pid()).empty());
  server_->route("GET", "/go", Response::json(true));
  json shown = report("shown");
  EXPECT_EQ(shown["show"], ok(nullptr));
  EXPECT_EQ(shown["maximized"], ok(true));
  EXPECT_EQ(shown["visible"], ok(true));
  auto windows = velto::test::viewable_windows_of_pid(host.pid());
  // Fatal, because the checks below read the first element.
  ASSERT_EQ(windows.size(), 1u);
  // Both directions are checked, as a window can be maximized in one of them alone.
  EXPECT_TRUE(windows[0].has_state("MAXIMIZED_VERT")) << windows[0].describe();
  EXPECT_TRUE(windows[0].has_state("MAXIMIZED_HORZ")) << windows[0].describe();
}

TEST_F(ShellE2E, ClearingDataAndNavigatingFromAnotherThread) {
  // One address serves both steps: the first load stores, clears and navigates, and the load with
  // `step=after` reports what is left. The navigation comes last because it replaces the running
  // page. The cookie has a lifetime of an hour, so it would still be there if it had not been
  // cleared.
  serve("/store.html", R"(
  if (new URLSearchParams(location.search).get('step') === 'after') {
    return report('after', {cookie: document.cookie, stored: localStorage.getItem('k')});
  }
  document.cookie = 'session=1; path=/; max-age=3600';
  localStorage.setItem('k', 'v');
  const r = {before: document.cookie};
  r.clear = await call('test.window', {op: 'clear'});
  await sleep(500);
  r.bad = await call('test.window', {op: 'navigate', url: 'not an address'});
  await report('before', r);
  await call('test.window', {op: 'navigate', url: location.origin + '/store.html?step=after'});
)");
  start(scenario({{{"label", "main"}, {"page", base() + "/store.html"}}}));
  json before = report("before");
  // Shows that the cookie was really set; without this, its absence later would prove nothing.
  EXPECT_EQ(before["before"], "session=1");
  EXPECT_EQ(before["clear"], ok(nullptr));
  // The refused navigation leaves the page in place, which is what lets it send this report at
  // all.
  EXPECT_EQ(before["bad"], err("cannot navigate to an address that does not parse"));
  json after = report("after");
  EXPECT_EQ(after["cookie"], "");
  // `getItem` gives null for a key that does not exist.
  EXPECT_EQ(after["stored"], nullptr);
}

TEST_F(ShellE2E, ClosingTheLastWindowEndsTheLoopWithZero) {
  // The report is awaited before the close, because the page goes away with its window and could
  // not send it afterwards.
  serve("/close.html", "await report('closing', {}); await call('test.window', {op: 'close'});");
  Process& host = start(scenario({{{"label", "main"}, {"page", base() + "/close.html"}}}));
  report("closing");
  auto status = host.wait_exit(30s);
  ASSERT_TRUE(status) << host.describe();
  // Checked apart from the code: the process has to end by itself and not by a signal.
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0) << host.describe();
  EXPECT_TRUE(host.wait_for_line(std::regex("^host: exit 0$"), 1s));
}

TEST_F(ShellE2E, RequestedExitEndsWithItsCode) {
  // A code other than 0 tells a requested exit from the normal end of the loop.
  serve("/exit.html", "await report('exiting', {}); await call('test.exit', {code: 7});");
  Process& host = start(scenario({{{"label", "main"}, {"page", base() + "/exit.html"}}}));
  report("exiting");
  auto status = host.wait_exit(30s);
  ASSERT_TRUE(status) << host.describe();
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 7);
}

TEST_F(ShellE2E, SetupErrorIsFatal) {
  // No route is served for this page, as the host is expected to stop during setup.
  json s = scenario({{{"label", "main"}, {"page", base() + "/never.html"}}});
  s["setup_error"] = "nope";
  Process& host = start(s);
  auto status = host.wait_exit(30s);
  ASSERT_TRUE(status) << host.describe();
  // The process is ended by the abort signal, so there is no exit code to look at.
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, SIGABRT);
  // The process can be gone before its last output has been read. Waiting for the stream to close
  // makes sure that the message is in the text searched next.
  host.wait_output_closed(5s);
  EXPECT_NE(host.text(velto::test::Stream::err)
                .find("Failed to setup app: error encountered during setup hook: nope"),
            std::string::npos)
      << host.describe();
}

}  // namespace
}  // namespace webshell_e2e
