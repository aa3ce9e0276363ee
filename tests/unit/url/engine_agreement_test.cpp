// The parser against the browser engine itself: every WPT input and a fixed set of generated
// host-shaped addresses go through new URL() in a WebKitGTK web view and through our parser.
// The engine is older than the standard in a few places; those differences are named below and
// allowed only where the WPT data shows that this parser follows the standard. Anything the
// engine accepts must parse here, with the same host.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wpt_data.h"
#include "webshell/url/url.h"

namespace {

using webshell::url::Url;

// The expectation has three states: nullopt when none is known, as for generated addresses; a held
// JSON null when parsing must fail; and a string with the expected href.
struct Input {
  std::string input;
  std::optional<std::string> base;
  std::optional<nlohmann::json> expected;  // the WPT expectation (null: failure), when known
};

// The order of the list matters: run_in_engine() gives one result per entry in the same order, and
// the test pairs the two by index.
std::vector<Input> collect_inputs() {
  std::vector<Input> out;
  for (const auto& c : wpt::cases("urltestdata.json")) {
    Input in{c.data.at("input").get<std::string>(), std::nullopt, std::nullopt};
    if (!c.data.at("base").is_null()) in.base = c.data.at("base").get<std::string>();
    // A case without a "failure" member counts as a success and must have an "href", or at()
    // throws. The empty json() is a held null, which is not the same as leaving expected unset.
    in.expected = c.data.value("failure", false) ? nlohmann::json() : nlohmann::json(c.data.at("href"));
    out.push_back(std::move(in));
  }
  for (const char* file : {"toascii.json", "IdnaTestV2.json"}) {
    for (const auto& c : wpt::cases(file)) {
      const auto& output = c.data.at("output");
      Input in{"https://" + c.data.at("input").get<std::string>() + "/x", std::nullopt, std::nullopt};
      in.expected = output.is_null() ? nlohmann::json()
                                     : nlohmann::json("https://" + output.get<std::string>() + "/x");
      out.push_back(std::move(in));
    }
  }
  // Generated addresses around a host: separators, escapes, IDNA and IPv4/IPv6 material.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "0",
                                           "9",
                                           ".",
                                           "-",
                                           "_",
                                           "%",
                                           "@",
                                           ":",
                                           "/",
                                           "\\",
                                           "[",
                                           "]",
                                           "#",
                                           "?",
                                           "!",
                                           "*",
                                           "+",
                                           "=",
                                           "~",
                                           "^",
                                           "|",
                                           "<",
                                           ">",
                                           "{",
                                           "}",
                                           " ",
                                           "\t",
                                           "\xC3\x9F",
                                           "\xE1\xBA\x9E",
                                           "\xE3\x80\x82",
                                           "\xEF\xBC\x8E",
                                           "\xEF\xBD\x86",
                                           "\xE2\x80\x8D",
                                           "\xCC\xB8",
                                           "\xD9\x8A",
                                           "\xD7\x90",
                                           "xn--",
                                           "0x",
                                           "%2e",
                                           "%41",
                                           "%00",
                                           "\xD9\xA1",
                                           "\xC2\xAD",
                                           "\xEF\xAC\x80",
                                           "e\xCC\x81",
                                           "\xC4\xB0",
                                           "::",
                                           "1.2",
                                           "255",
                                           "%5B",
                                           "localhost",
                                           "velto.ir"};
  const std::vector<std::string> before = {"https://",     "http://", "https:",  "https:/",
                                           "https:\\\\",   "sc://",   "file://", "HTTPS://",
                                           "https://u:p@", "wss://"};
  const std::vector<std::string> after = {"", "/", "/x?y#z", ":18443/", ":443", "\\p", "#f", "?q"};
  // The fixed seed gives the same 4000 addresses on each run. The C++ standard fixes the output of
  // mt19937 but not that of its distributions, hence the plain remainders. Adding, removing or
  // moving an entry in the three lists changes the generated set.
  std::mt19937 rng(20261231);
  for (int i = 0; i < 4000; ++i) {
    std::string s = before[rng() % before.size()];
    for (int k = 1 + static_cast<int>(rng() % 8); k > 0; --k) s += pieces[rng() % pieces.size()];
    s += after[rng() % after.size()];
    out.push_back({s, std::nullopt, std::nullopt});
  }
  return out;
}

// new URL(input, base) for every input, in a web view; null entries where it throws.
std::optional<nlohmann::json> run_in_engine(const std::vector<Input>& inputs) {
  // Each entry is a pair of input and base, with null for no base. The script turns that null into
  // undefined, because new URL(i, null) would read the text "null" as the base and throw.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& in : inputs)
    list.push_back({in.input, in.base ? nlohmann::json(*in.base) : nlohmann::json()});
  // The last argument of dump() escapes non-ASCII characters, so the list can stand in the script
  // as a plain ASCII literal. dump() throws on ill-formed UTF-8, so the generated pieces must be
  // whole characters.
  const std::string script =
      "(() => { const out = []; for (const [i, b] of " + list.dump(-1, ' ', true) +
      ") { try { const u = new URL(i, b === null ? undefined : b);"
      " out.push({href: u.href, host: u.hostname, origin: u.origin}); } catch (e) { out.push(null); } }"
      " return JSON.stringify(out); })()";

  // Passed to the callbacks as a raw pointer to this stack frame. The result stays empty when the
  // script fails or time runs out, and the function then returns nullopt.
  struct State {
    GMainLoop* loop;
    std::string script;
    std::optional<std::string> result;
  } state{g_main_loop_new(nullptr, FALSE), script, std::nullopt};

  // The offscreen window gives the view a top-level parent without showing anything on the
  // display.
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                     // The signal also reports earlier stages of the load; the script has to wait
                     // for the last one, when the page is in place.
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     auto* s = static_cast<State*>(data);
                     webkit_web_view_evaluate_javascript(
                         v, s->script.c_str(), -1, nullptr, nullptr, nullptr,
                         +[](GObject* source, GAsyncResult* res, gpointer user) {
                           auto* st = static_cast<State*>(user);
                           JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                               WEBKIT_WEB_VIEW(source), res, nullptr);
                           // The value is null when the script threw. The loop quits in both
                           // cases, so a failed script ends the wait at once and not after the
                           // time limit.
                           if (value != nullptr) {
                             char* text = jsc_value_to_string(value);
                             st->result = text;
                             g_free(text);
                             g_object_unref(value);
                           }
                           g_main_loop_quit(st->loop);
                         },
                         s);
                   }),
                   &state);
  // The page's content is given here, so nothing is fetched. Its address does not affect the
  // results, since new URL() without a base does not fall back on the page's own.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>urls</title>",
                            "https://example.invalid/");
  gtk_widget_show_all(window);
  // Ends the loop after 120 s if the load or the script never reports back; without it the test
  // would hang.
  const guint timeout = g_timeout_add_seconds(
      120,
      +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state.loop);
  g_main_loop_run(state.loop);
  g_source_remove(timeout);
  gtk_widget_destroy(window);
  g_main_loop_unref(state.loop);
  if (!state.result) return std::nullopt;
  return nlohmann::json::parse(*state.result);
}

// Looks for the prefix at the start of each label and does not judge what follows it. In "a.xn--b"
// the label "a" fails, start moves to 2 and "xn--b" matches. After a trailing dot, start equals
// the size and yields one empty label, which ends the walk.
bool has_ascii_xn_label(const std::string& host) {
  std::size_t start = 0;
  while (start <= host.size()) {
    const auto dot = host.find('.', start);
    const std::string label =
        host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (label.rfind("xn--", 0) == 0) return true;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return false;
}

TEST(EngineAgreement, HostsAgreeWithWebKit) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    GTEST_SKIP() << "needs a display for WebKitGTK";
  }
  // gtk_init_check reports a display that cannot be opened by returning false, where gtk_init
  // would end the process.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const std::vector<Input> inputs = collect_inputs();
  const auto engine = run_in_engine(inputs);
  ASSERT_TRUE(engine) << "the web view gave no answer";
  // The loop below reads both lists by the same index, so their sizes must match first.
  ASSERT_EQ(engine->size(), inputs.size());

  std::size_t same = 0, engine_older = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    const nlohmann::json& theirs = (*engine)[i];
    std::optional<Url> base;
    // A base that our parser refuses makes the whole input count as refused, just as new URL()
    // throws on a bad base. Without that check an absolute input would be parsed with no base and
    // might be accepted.
    if (in.base) base = webshell::url::parse(*in.base);
    const auto ours = (!in.base || base) ? webshell::url::parse(in.input, base ? &*base : nullptr)
                                         : std::nullopt;
    SCOPED_TRACE(nlohmann::json(in.input).dump() + (in.base ? " against " + *in.base : ""));
    // Where the standard moved past the engine, the WPT data says which of the two is right.
    const bool we_follow_data =
        in.expected &&
        (in.expected->is_null() ? !ours : (ours && ours->href() == in.expected->get<std::string>()));

    // we_follow_data is false when no expectation is known, so a generated address can differ from
    // the engine only through the path exception or the "xn--" exception below.
    if (!theirs.is_null()) {
      // This fails even if the WPT data expects a refusal. The continue is needed because the code
      // after it reads ours.
      if (!ours) {
        ADD_FAILURE() << "the engine accepts it as " << theirs.dump();
        continue;
      }
      const std::string their_host = theirs.at("host").get<std::string>();
      // A URL without a host compares as an empty string, which is what hostname gives in the
      // engine.
      const std::string our_host = ours->host.value_or("");
      if (their_host != our_host || theirs.at("href") != ours->href()) {
        // Known engine quirks: "\" as "/" in relative non-special URLs; a "/" path added to a
        // non-special URL with credentials.
        const bool path_quirk = !ours->is_special() && their_host == our_host && ours->path.empty();
        // The path exception requires equal hosts, so a different host passes only when the WPT
        // data backs our result.
        EXPECT_TRUE(we_follow_data || path_quirk)
            << "engine: " << theirs.dump() << " ours: " << ours->href();
        ++engine_older;
        continue;
      }
      // The engine gives file: URLs (and blob: URLs of them) the origin "file://"; the standard
      // leaves them opaque.
      if (theirs.at("origin") != "file://") {
        // Reached only when host and href already agree, so a failure here concerns the origin
        // alone.
        EXPECT_EQ(theirs.at("origin").get<std::string>(), ours->origin());
      }
      ++same;
    } else if (ours) {
      // The engine refuses all-ASCII "xn--" labels that are not valid Punycode; the standard
      // lower-cases ASCII domains as they are.
      EXPECT_TRUE(we_follow_data || has_ascii_xn_label(ours->host.value_or("")))
          << "ours: " << ours->href();
      ++engine_older;
    } else {
      // Both refuse the address. That counts as agreement whatever the WPT data says, since this
      // test compares against the engine.
      ++same;
    }
  }
  // The two counts add up to the number of inputs unless the engine accepted an address that was
  // refused here; such an address is in neither. The second count also includes differences that
  // failed their expectation.
  std::cout << same << " of " << inputs.size() << " agree with the engine; " << engine_older
            << " differ where the engine is older than the standard\n";
}

}  // namespace
