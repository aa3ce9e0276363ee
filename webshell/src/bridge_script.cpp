/*
 * Builds the two pieces of JavaScript the shell injects into a page. make_bridge_script joins the
 * fixed fragments around the invoke key into one function that runs at once, and then fills in the
 * limits shared with the C++ side. In the page, a call leaves either as a script message or as a
 * POST, and decode turns both kinds of reply into a settled promise. Events travel the other way:
 * make_event_script produces a call to the dispatchEvent that the bridge script defined, which
 * runs the handlers that listen stored.
 */
#include "bridge_script.h"

namespace webshell::detail {
namespace {

// Every global the bridge relies on is captured before any page script runs, so a page that
// later replaces JSON, Promise, fetch or the message handler cannot see what the bridge sends.
// Objects handed to fetch have no prototype, so no getter on Object.prototype reads them.
constexpr std::string_view kScriptHead = R"JS((function () {
'use strict';
var w = window;
if (w.top !== w) return;
var mh = w.webkit && w.webkit.messageHandlers;
var handler = mh && mh.webshellIpc;
if (!handler) return;
var KEY = ")JS";

// Starts by closing the quote that kScriptHead leaves open, so the key must need no escaping
// inside a JavaScript string. In invoke, the 4 added to the lengths counts the two brackets and
// two commas of the message: a key of 32 characters, a page of 22, a name of 12 and arguments of 2
// make 70. The function listen stores its handler before calling the shell, so an event that
// arrives ahead of the answer still finds it, and a rejection removes it again. Errors thrown by
// one handler are swallowed in dispatch so that the others still run.
constexpr std::string_view kScriptBody = R"JS(";
var LARGE = @LARGE@, LARGE_URL = '@LARGE_URL@';
var O = Object, define = O.defineProperty, freeze = O.freeze, create = O.create;
var apply = Reflect.apply, postMessage = handler.postMessage;
var stringify = JSON.stringify, parse = JSON.parse;
var P = Promise, then = P.prototype.then;
var fetchFn = w.fetch, loc = w.location, AB = ArrayBuffer, isView = AB.isView;
var encode = encodeURIComponent, slice = String.prototype.slice;
var statusOf = O.getOwnPropertyDescriptor(Response.prototype, 'status').get;
var textOf = Response.prototype.text;
function ignore() {}
function fail(text) { return new P(function (_, reject) { reject(text); }); }
var NEVER = new P(ignore);
// "1" + JSON result, "0" + JSON error text; anything else (an unanswered call) is no answer,
// and the caller's promise follows one that never settles.
function decode(r) {
  if (typeof r !== 'string' || r.length < 2) return NEVER;
  var body;
  try { body = parse(apply(slice, r, [1])); } catch (e) { return NEVER; }
  if (r[0] === '1') return body;
  if (r[0] === '0') throw body;
  return NEVER;
}
function post(url, init) {
  init.method = 'POST';
  init.cache = 'no-store';
  return apply(then, apply(fetchFn, w, [url, init]), [function (resp) {
    if (apply(statusOf, resp, []) !== 200) return NEVER;
    return apply(then, apply(textOf, resp, []), [decode]);
  }, function () { return NEVER; }]);
}
// Raw bytes, and JSON calls too large for a script message, go as a fetch body; the key, the
// page address and the body's length (which sizes the shell's buffer) go as headers.
function sendBody(url, href, body, length) {
  var headers = create(null);
  headers['Webshell-Invoke-Key'] = KEY;
  headers['Webshell-Page'] = href;
  headers['Webshell-Length'] = length;
  var init = create(null);
  init.body = body;
  init.headers = headers;
  return post(url, init);
}
function invoke(cmd, args) {
  try { cmd = '' + cmd; } catch (e) { return fail('invalid command name'); }
  if (args instanceof AB || isView(args)) {
    return sendBody('webshell-ipc://localhost/' + encode(cmd), '' + loc.href, args,
                    '' + args.byteLength);
  }
  // Each part is serialised on its own: an Array.prototype.toJSON of the page must not get to
  // rewrite the page address that the shell checks against the web view's. The address is the
  // one at the time of the call, before any of the page's own toJSON runs.
  var href = '' + loc.href, page = stringify(href), name = stringify(cmd), body;
  try { body = stringify(args === undefined ? {} : args); }
  catch (e) { return fail('invalid args: ' + e); }
  if (typeof body !== 'string') body = 'null';
  // The length of the whole call's text: key [ page , command , args ]. A large one goes as
  // the arguments' text alone, which is never copied into a longer string.
  if (KEY.length + page.length + name.length + body.length + 4 >= LARGE)
    return sendBody(LARGE_URL + encode(cmd), href, body, '' + body.length);
  var msg = KEY + '[' + page + ',' + name + ',' + body + ']';
  var sent;
  try { sent = apply(postMessage, handler, [msg]); } catch (e) { return fail('invalid args: ' + e); }
  return apply(then, sent, [decode]);
}
var handlers = create(null), nextId = 0;
function unlisten(event, id) {
  delete handlers[id];
  return invoke('shell:event.unlisten', { event: '' + event, handler: id });
}
function listen(event, fn) {
  event = '' + event;
  if (typeof fn !== 'function') return fail('listen: the handler is not a function');
  var id = ++nextId;
  handlers[id] = { e: event, f: fn };
  return apply(then, invoke('shell:event.listen', { event: event, handler: id }), [
    function () { return function () { return unlisten(event, id); }; },
    function (err) { delete handlers[id]; throw err; }]);
}
function emit(event, payload) {
  return invoke('shell:event.emit', { event: '' + event, payload: payload });
}
function emitTo(target, event, payload) {
  return invoke('shell:event.emit_to', { target: '' + target, event: '' + event, payload: payload });
}
function dispatch(event, payload) {
  for (var id in handlers) {
    var h = handlers[id];
    if (h && h.e === event) { try { h.f({ event: event, id: +id, payload: payload }); } catch (e) {} }
  }
}
var events = freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo });
define(w, '__WEBSHELL_INTERNALS__', { value: freeze({
  invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo,
  dispatchEvent: dispatch }) });
)JS";

// Uses the names define, w, freeze, invoke and events, which are local to kScriptBody, so it has
// to come after the body and before the tail closes the function.
constexpr std::string_view kGlobalApi =
    "define(w, '__WEBSHELL__', { value: freeze({ core: freeze({ invoke: invoke }), event: events "
    "}) });\n";

constexpr std::string_view kScriptTail = "})();\n";

// Replaces the first occurrence only. The text must be present: when find returns npos,
// std::string::replace throws std::out_of_range.
void replace_once(std::string& s, std::string_view what, std::string_view with) {
  s.replace(s.find(what), what.size(), with);
}

}  // namespace

std::string make_bridge_script(std::string_view key, bool global_api) {
  std::string s;
  // Reserves for the joined parts so that the appends need no reallocation; with the global API
  // off, its share is left as slack.
  s.reserve(kScriptHead.size() + key.size() + kScriptBody.size() + kGlobalApi.size() +
            kScriptTail.size());
  s.append(kScriptHead).append(key).append(kScriptBody);
  if (global_api) s.append(kGlobalApi);
  s.append(kScriptTail);
  // Goes in without quotes, so the page compares against a number: a call of 65535 code units is
  // still a message, one of 65536 becomes a fetch.
  replace_once(s, "@LARGE@", std::to_string(kLargeCallChars));
  // The prefix ends in a slash because the page appends the encoded command directly;
  // shell:app.name is added as shell%3Aapp.name.
  replace_once(s, "@LARGE_URL@", kLargeCallPrefix);
  return s;
}

// The name lands between quotes unescaped and the JSON is used as a JavaScript expression. Event
// saved with payload {"n":1} calls dispatchEvent("saved",{"n":1}). The if(i) test makes the script
// do nothing where the bridge object was not defined, as in a subframe.
std::string make_event_script(std::string_view event, std::string_view payload_json) {
  std::string s = "(function(i){if(i)i.dispatchEvent(\"";
  s.append(event).append("\",").append(payload_json).append(");})(window.__WEBSHELL_INTERNALS__);");
  return s;
}

}  // namespace webshell::detail
