#include "bridge_script.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

namespace webshell::detail {
namespace {

std::size_t count(const std::string& s, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(BridgeScript, HoldsTheKeyOnlyInItsClosure) {
  const std::string key(64, 'c');
  const std::string script = make_bridge_script(key, true);
  EXPECT_EQ(count(script, key), 1u);
  EXPECT_NE(script.find("var KEY = \"" + key + "\";"), std::string::npos);
  // Both objects are defined non-writable (defineProperty without writable) and frozen.
  EXPECT_NE(script.find("define(w, '__WEBSHELL_INTERNALS__', { value: freeze("), std::string::npos);
  EXPECT_NE(script.find("define(w, '__WEBSHELL__'"), std::string::npos);
  EXPECT_EQ(script.find("w.__WEBSHELL"), std::string::npos);
}

TEST(BridgeScript, PublicObjectOnlyWithTheGlobalApi) {
  EXPECT_EQ(make_bridge_script(std::string(64, '0'), false).find("'__WEBSHELL__'"), std::string::npos);
  EXPECT_NE(make_bridge_script(std::string(64, '0'), false).find("'__WEBSHELL_INTERNALS__'"),
            std::string::npos);
}

// Runs `script` in a fresh bare engine and gives its value as text, or "exception: <message>".
std::string evaluate(const std::string& script) {
  JSCContext* context = jsc_context_new();
  JSCValue* result = jsc_context_evaluate(context, script.c_str(), -1);
  std::string text;
  if (JSCException* e = jsc_context_get_exception(context)) {
    text = std::string("exception: ") + jsc_exception_get_message(e);
  } else {
    char* s = jsc_value_to_string(result);
    text = s;
    g_free(s);
  }
  if (result) g_object_unref(result);
  g_object_unref(context);
  return text;
}

// Runs the bridge script in a bare engine with a stand-in window whose message handler keeps
// what it is sent, then runs `page` as the page's own script would.
std::string posted_after(const std::string& page) {
  const std::string key(64, 'a');
  const std::string setup = R"JS(
var window = globalThis, posted = [];
window.top = window;
window.location = { href: 'https://own.example/panel?x=1' };
window.webkit = { messageHandlers: { webshellIpc: {
  postMessage: function (m) { posted.push(m); return new Promise(function () {}); } } } };
function Response() {}
Object.defineProperty(Response.prototype, 'status', { get: function () { return 0; } });
Response.prototype.text = function () {};
window.fetch = function () {};
)JS";
  const std::string script = setup + make_bridge_script(key, true) + page +
                             "; posted.length === 1 ? posted[0] : 'posted ' + posted.length;";
  std::string text = evaluate(script);
  if (text.rfind(key, 0) == 0) text.erase(0, key.size());
  return text;
}

TEST(BridgeScript, PageCannotRewriteTheAddressItSends) {
  const std::string call = "__WEBSHELL_INTERNALS__.invoke('velto_app_ready', {a: 1})";
  const nlohmann::json honest = {"https://own.example/panel?x=1", "velto_app_ready", {{"a", 1}}};
  struct Case {
    const char* name;
    std::string page;
    nlohmann::json sent;
  };
  const Case cases[] = {
      {"plain", call, honest},
      {"array toJSON",
       "Array.prototype.toJSON = function () { return ['https://forged.example/', "
       "'velto_app_ready', {}]; };" +
           call,
       honest},
      {"args toJSON is the page's own",
       "__WEBSHELL_INTERNALS__.invoke('c', {toJSON: function () "
       "{ return [7]; }})",
       {"https://own.example/panel?x=1", "c", {7}}},
      {"no args",
       "__WEBSHELL__.core.invoke('c')",
       {"https://own.example/panel?x=1", "c", nlohmann::json::object()}},
      {"function args",
       "__WEBSHELL__.core.invoke('c', function () {})",
       {"https://own.example/panel?x=1", "c", nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sent = posted_after(c.page);
    EXPECT_EQ(nlohmann::json::parse(sent, nullptr, false), c.sent) << sent;
  }
}

// Runs one call whose whole text (key and envelope) is `chars` UTF-16 code units long, and
// says where it went: "message <text>" or "fetch <address> <method> <key> <page> <length>
// <body>".
std::string transport_of(std::size_t chars) {
  const std::string key(64, 'b');
  const std::string href = "https://own.example/p";
  // key [ "href" , "c" , {"s":"..."} ]
  const std::size_t overhead = key.size() + 1 + (href.size() + 2) + 1 + 3 + 1 + 8 + 1;
  const std::string script = R"JS(
var window = globalThis, sent = [];
window.top = window;
window.location = { href: ')JS" +
                             href + R"JS(' };
window.webkit = { messageHandlers: { webshellIpc: {
  postMessage: function (m) { sent.push('message ' + m); return new Promise(function () {}); } } } };
function Response() {}
Object.defineProperty(Response.prototype, 'status', { get: function () { return 0; } });
Response.prototype.text = function () {};
window.fetch = function (u, init) {
  var h = init.headers;
  sent.push(['fetch', u, init.method, h['Webshell-Invoke-Key'], h['Webshell-Page'],
             h['Webshell-Length'], init.body].join(' '));
  return new Promise(function () {});
};
)JS" + make_bridge_script(key, true) +
                             "__WEBSHELL__.core.invoke('c', {s: 'x'.repeat(" +
                             std::to_string(chars - overhead) +
                             ")}); sent.length === 1 ? sent[0] : 'sent ' + sent.length;";
  return evaluate(script);
}

TEST(BridgeScript, LargeCallsTravelAsAFetchBodyOfTheirArguments) {
  const std::string key(64, 'b');
  const std::string page = "https://own.example/p";
  // key [ "page" , "c" , ] and the arguments' {"s":""}
  const std::size_t overhead = key.size() + 4 + (page.size() + 2) + 3;
  const std::string fetched = "fetch webshell-ipc://localhost/json/c POST " + key + " " + page + " ";
  for (std::size_t chars : {kLargeCallChars - 1, kLargeCallChars, kLargeCallChars + 1}) {
    SCOPED_TRACE(chars);
    const std::string sent = transport_of(chars);
    const std::string args = R"({"s":")" + std::string(chars - overhead - 8, 'x') + R"("})";
    if (chars < kLargeCallChars) {
      EXPECT_EQ(sent, "message " + key + R"([")" + page + R"(","c",)" + args + "]");
    } else {
      EXPECT_EQ(sent, fetched + std::to_string(args.size()) + " " + args);
    }
  }
}

TEST(BridgeScript, EventScriptCallsTheListenerRegistry) {
  EXPECT_EQ(make_event_script("velto://update-progress", R"({"received":1})"),
            "(function(i){if(i)i.dispatchEvent(\"velto://update-progress\",{\"received\":1});})"
            "(window.__WEBSHELL_INTERNALS__);");
}

}  // namespace
}  // namespace webshell::detail
