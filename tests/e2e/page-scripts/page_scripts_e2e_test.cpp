// The injected page scripts in a real web view: the scope guard, the speech messages, the
// ready signal and the install bridge, each against pages of the fake platform, with the
// program's real window script and capability and scripted command answers (see
// page_scripts_host.cpp).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_env.h"
#include "fake_platform.h"
#include "file_io.h"
#include "process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using velto::test::FakePlatform;
using velto::test::FakePlatformOptions;
using velto::test::read_file;
using velto::test::Report;
using velto::test::Response;

namespace {

const std::string kPages = std::string(VELTO_TEST_SOURCE_DIR) + "/pages";

std::string page_file(const std::string& name) { return kPages + "/" + name; }

std::string write_file(const std::string& name, const std::string& text) {
  const fs::path path = fs::path(velto::test::e2e_dir()) / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// "https://app.velto.localhost:<port>"
std::string host_origin() { return velto::test::platform_url(""); }

struct HostOptions {
  std::string page{};
  std::optional<std::string> panel{};
  bool extra_window = false;
  std::string before{};  // a file of test script run before the program's
  json answers = json::object();
  bool expose_script = false;
  std::vector<std::string> tls_hosts{};
  bool hidden = false;
};

// One run of the test host.
class Host {
 public:
  explicit Host(const HostOptions& o) {
    velto::test::LaunchOptions launch;
    launch.args = {"--page", o.page, "--answers", write_file("answers.json", o.answers.dump())};
    if (o.panel) launch.args.insert(launch.args.end(), {"--panel", *o.panel});
    if (o.extra_window) launch.args.push_back("--extra-window");
    if (!o.before.empty()) launch.args.insert(launch.args.end(), {"--before", o.before});
    if (o.expose_script) launch.args.push_back("--expose-script");
    for (const auto& h : o.tls_hosts) launch.args.insert(launch.args.end(), {"--allow-tls-host", h});
    if (o.hidden) launch.args.push_back("--hidden");
    process_ = std::make_unique<velto::test::Process>(PAGE_SCRIPTS_HOST, launch);
  }

  // Every recorded call, or those of one command, in order.
  std::vector<json> calls(const std::string& command = "") const {
    std::vector<json> out;
    for (const auto& line : process_->lines(velto::test::Stream::out)) {
      if (!line.text.starts_with("call ")) continue;
      json call = json::parse(line.text.substr(5), nullptr, false);
      if (call.is_discarded()) continue;
      if (command.empty() || call.value("command", "") == command) out.push_back(call);
    }
    return out;
  }
  std::vector<std::string> call_names() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.value("command", ""));
    return out;
  }
  bool wait_calls(const std::string& command, std::size_t n, std::chrono::milliseconds timeout) const {
    return velto::test::wait_until([&] { return calls(command).size() >= n; }, timeout);
  }
  std::optional<std::chrono::steady_clock::time_point> line_time(const std::string& prefix) const {
    for (const auto& line : process_->lines(velto::test::Stream::out))
      if (line.text.starts_with(prefix)) return line.at;
    return std::nullopt;
  }
  std::string describe() const { return process_->describe(); }

 private:
  std::unique_ptr<velto::test::Process> process_;
};

// A server on a fixed port; the test before may still be letting go of it.
std::unique_ptr<FakePlatform> start_server(int port) {
  FakePlatformOptions options;
  options.port = port;
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    try {
      return std::make_unique<FakePlatform>(velto::test::test_cert_file(), velto::test::test_key_file(),
                                            options);
    } catch (const std::runtime_error&) {
      if (std::chrono::steady_clock::now() >= give_up) throw;
      std::this_thread::sleep_for(100ms);
    }
  }
}

class PageScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = start_server(velto::test::test_port());
    platform_->serve_folder("/test/", kPages);
  }

  FakePlatform& platform() { return *platform_; }

  std::vector<json> reports(const std::string& kind = "") const {
    std::vector<json> out;
    for (const Report& r : platform_->reports())
      if (kind.empty() || (r.data.is_object() && r.data.value("kind", "") == kind))
        out.push_back(r.data);
    return out;
  }
  // Waits until `n` reports of `kind` have come.
  bool wait_reports(const std::string& kind, std::size_t n, std::chrono::milliseconds timeout) {
    return velto::test::wait_until([&] { return reports(kind).size() >= n; }, timeout);
  }
  std::optional<json> wait_report(const std::string& kind, std::chrono::milliseconds timeout) {
    if (!wait_reports(kind, 1, timeout)) return std::nullopt;
    return reports(kind).front();
  }

  std::unique_ptr<FakePlatform> platform_;
};

// --- scope guard ------------------------------------------------------------------------------

class ScopeGuard : public PageScripts {
 protected:
  // The panel and the launcher's entry pages all serve the same test page.
  void serve_scope_pages(const json& config) {
    for (const char* path : {"/app/ko-sketch", "/", "/home", "/index.html", "/app/other"})
      platform().route("GET", path, Response::from_file(page_file("scope.html")));
    platform().route("GET", "/test/scope.json", Response::json(config));
  }

  // The panel and launcher landings, in order.
  std::vector<json> landings() const {
    std::vector<json> out;
    for (const auto& r : reports())
      if (r.value("kind", "") == "panel" || r.value("kind", "") == "launcher") out.push_back(r);
    return out;
  }
};

TEST_F(ScopeGuard, ScopeTargetDecidesEveryCase) {
  const std::string start = velto::test::panel_url();
  const std::string h = host_origin();
  const std::string globe = "https://globe.velto.localhost:" + std::to_string(velto::test::test_port());
  struct Case {
    std::string start, here, referrer, expected, why;
  };
  std::vector<Case> cases = {
      {start, h + "/", "", start, "the root path"},
      {start, h + "/index.htm", "", start, "an entry page"},
      {start, h + "/home", h + "/app/other", start, "an entry page, whatever the referrer"},
      {start, h + "/index.html", "", start, "an entry page"},
      {start, h + "/?auth=1&next=/app/ko-sketch", "", "", "a sign-in address"},
      {start, h + "/index.html?ticket=", "", "", "an empty value counts"},
      {start, h + "/app/ko-sketch", "", "", "the own panel"},
      {start, h + "/app/ko-sketch/editor", "", "", "below the own panel"},
      {start, h + "/app/ko-sketchbook", "", "", "another panel, no launcher referrer"},
      {start, h + "/app/other", h + "/", start, "reached from the launcher"},
      {start, h + "/api/items", h + "/home", start, "reached from an entry page"},
      {start, h + "/app/other", globe + "/", "", "the launcher of another host"},
      {start, h + "/app/other", "not a url", "", "a referrer that does not parse"},
      {start, globe + "/", "", "", "another host"},
      {start, "https://app.velto.localhost:1/", "", "", "another port"},
      {start, "http://app.velto.localhost:" + std::to_string(velto::test::test_port()) + "/", "", "",
       "another scheme"},
      {h + "/app/browser", h + "/", "", "", "the browser panel is never guarded"},
      {h + "/settings", h + "/", "", "", "a start address outside the panels"},
      {start, "not a url", "", "", "a here that does not parse"},
      {"", h + "/", "", "", "no start address"},
      {start, h + "/?vtb=1", "", start, "the fallback count is no sign-in key"},
      {start, h + "/#auth", "", start, "a fragment is no query"},
  };
  for (const char* key : {"auth", "next", "redirect", "share", "velto_sso", "signin", "login", "ticket"})
    cases.push_back({start, h + "/?" + key, "", "", std::string("sign-in key ") + key});

  json table = json::array();
  for (const auto& c : cases)
    table.push_back({{"start", c.start}, {"here", c.here}, {"referrer", c.referrer}});
  platform().route("GET", "/app/ko-sketch", Response::from_file(page_file("scope-table.html")));
  platform().route("GET", "/test/cases.json", Response::json(table));

  Host host({.page = start, .panel = start});
  auto result = wait_report("table", 20s);
  ASSERT_TRUE(result) << host.describe();
  EXPECT_EQ((*result)["type"], "function");
  const json& got = (*result)["results"];
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why + ": here " + cases[i].here + ", referrer " + cases[i].referrer);
    EXPECT_EQ(got[i], cases[i].expected);
  }
}

TEST_F(ScopeGuard, BouncesThreeTimesWithinFifteenSecondsThenStays) {
  // Landing 4 on the launcher stays; 10 s after the last bounce it still stays; 15 s after it
  // the count starts again.
  serve_scope_pages({{"panel_leaves", 4},
                     {"launcher", json::array({{{"skew", 10000}, {"go", "/?again=1"}},
                                               {{"skew", 15000}, {"go", "/?again=2"}}})}});
  const std::string start = velto::test::panel_url();
  Host host({.page = start, .panel = start, .before = page_file("clock.js")});
  ASSERT_TRUE(wait_reports("panel", 5, 30s)) << host.describe();

  const auto seen = landings();
  ASSERT_EQ(seen.size(), 7u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"panel", start},
      {"panel", start},
      {"panel", start},
      {"panel", start},
      {"launcher", host_origin() + "/"},
      {"launcher", host_origin() + "/?again=1"},
      {"panel", start}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("landing " + std::to_string(i + 1));
    EXPECT_EQ(seen[i]["kind"], expected[i].first);
    EXPECT_EQ(seen[i]["href"], expected[i].second);
  }
  // Each bounce replaced the launcher's history entry instead of adding one.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[i]["history"], i + 1);
  // The record counts the bounces, count first; staying writes nothing.
  EXPECT_TRUE(seen[4]["record"].get<std::string>().starts_with(R"({"n":3,"t":)")) << seen[4];
  EXPECT_EQ(seen[5]["record"], seen[4]["record"]);
  EXPECT_TRUE(seen[6]["record"].get<std::string>().starts_with(R"({"n":1,"t":)")) << seen[6];
  EXPECT_EQ(seen[6]["history"], 7);
}

class ScopeGuardFallback : public ScopeGuard, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScopeGuardFallback, CountsInTheAddressTwiceThenStays) {
  serve_scope_pages({{"panel_leaves", 3}, {"keep_vtb", true}});
  const std::string start = velto::test::panel_url();
  Host host({.page = start, .panel = start, .before = page_file(GetParam())});
  ASSERT_TRUE(wait_reports("launcher", 1, 30s)) << host.describe();
  velto::test::wait_until([] { return false; }, 300ms);  // a late bounce would show here

  const auto seen = landings();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0]["href"], start);
  EXPECT_EQ(seen[1]["href"], start + "&vtb=1");
  EXPECT_EQ(seen[2]["href"], start + "&vtb=2");
  EXPECT_EQ(seen[3]["kind"], "launcher");
  EXPECT_EQ(seen[3]["href"], host_origin() + "/?vtb=2");
}

INSTANTIATE_TEST_SUITE_P(Storage, ScopeGuardFallback,
                         ::testing::Values("storage-refused.js", "storage-malformed.js"),
                         [](const auto& info) {
                           return std::string(info.param).find("refused") != std::string::npos
                                      ? "Refused"
                                      : "Malformed";
                         });

TEST_F(ScopeGuard, SubFrameNeverBounces) {
  serve_scope_pages({{"frame", "/"}});
  const std::string start = velto::test::panel_url();
  Host host({.page = start, .panel = start, .expose_script = true});
  auto after = wait_report("frame-after", 20s);
  ASSERT_TRUE(after) << host.describe();
  // Not injected into the frame ...
  auto framed = reports("launcher");
  ASSERT_EQ(framed.size(), 1u);
  EXPECT_EQ(framed[0]["framed"], true);
  EXPECT_EQ(framed[0]["guard"], "undefined");
  // ... and run there by hand, the guard starts but leaves a sub-frame where it is.
  EXPECT_EQ((*after)["guard"], true);
  EXPECT_EQ((*after)["target"], "function");
  EXPECT_EQ((*after)["href"], host_origin() + "/");
  EXPECT_EQ(reports("panel").size(), 1u);
}

TEST_F(ScopeGuard, ExtraWindowReturnsToThePanelAddress) {
  // The window opened on another page of the host; its launcher landing goes to the panel.
  serve_scope_pages({{"launcher", json::array({{{"go", "/"}}})}});
  const std::string start = velto::test::panel_url();
  Host host({.page = host_origin() + "/app/other?x=1", .panel = start, .extra_window = true});
  ASSERT_TRUE(wait_reports("panel", 1, 20s)) << host.describe();
  const auto seen = landings();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["kind"], "launcher");
  EXPECT_EQ(seen[0]["href"], host_origin() + "/app/other?x=1");
  EXPECT_EQ(seen[1]["kind"], "panel");
  EXPECT_EQ(seen[1]["href"], start);
}

// --- speech messages ----------------------------------------------------------------------------

class Speech : public PageScripts {
 protected:
  void serve_plan(const json& plan) {
    platform().route("GET", "/app/ko-sketch", Response::from_file(page_file("runner.html")));
    platform().route("GET", "/test/plan.json", Response::json(plan));
  }
  static json post(json message) { return {{"post", std::move(message)}}; }
  static json speak(json fields) {
    fields["type"] = "velto.tts.speak";
    return post(std::move(fields));
  }
  static json wait(int ms) { return {{"wait_ms", ms}}; }
  // A frame of `origin` running `plan` (posting to its parent).
  static json frame(const std::string& origin, const json& plan, const std::string& sandbox = "") {
    json step = {{"frame", origin + "/test/frame.html#" + plan.dump()}, {"id", origin}};
    if (!sandbox.empty()) step["sandbox"] = sandbox;
    return step;
  }
};

TEST_F(Speech, SpeakMessagesFollowTheTextLanguageAndRateRules) {
  const std::string long_text = "  " + std::string(398, 'a') + std::string(600, 'b');
  json plan = {
      post({{"type", "velto.tts.ping"}}),
      wait(400),
      speak({{"text", long_text}}),
      speak({{"text", " \n\t  "}}),
      speak({{"text", 5}}),
      speak({{"text", "plain"}}),
      speak({{"text", "lang-empty"}, {"lang", ""}}),
      speak({{"text", "lang-number"}, {"lang", 5}}),
      speak({{"text", "lang-given"}, {"lang", "en-US"}}),
      speak({{"text", "rate-0"}, {"rate", 0}}),
      speak({{"text", "rate-neg"}, {"rate", -1}}),
      speak({{"text", "rate-high"}, {"rate", 2.5}}),
      speak({{"text", "rate-text"}, {"rate", "1.5"}}),
      {{"eval", "postMessage({type: 'velto.tts.speak', text: 'rate-nan', rate: NaN}, '*')"}},
      speak({{"text", "rate-2"}, {"rate", 2}}),
      speak({{"text", "rate-half"}, {"rate", 0.5}}),
      post({{"type", "velto.tts.other"}, {"text", "other"}}),
      post({{"type", "velto.ttsx.speak"}, {"text", "near miss"}}),
      post({{"type", "velto.tts.stop"}}),
      wait(600),
  };
  serve_plan(plan);
  const std::string start = velto::test::panel_url();
  Host host({.page = start,
             .panel = start,
             .answers = {{"tts_available", {{"result", true}}},
                         {"tts_speak", {{"result", nullptr}}},
                         {"tts_stop", {{"result", nullptr}}}}});
  ASSERT_TRUE(wait_report("done", 20s)) << host.describe();
  ASSERT_TRUE(host.wait_calls("tts_stop", 1, 5s)) << host.describe();

  EXPECT_EQ(host.calls("tts_available").size(), 1u);
  EXPECT_EQ(host.calls("tts_available")[0]["args"], json::object());
  struct Want {
    std::string text, lang;
    double rate;
  };
  const std::vector<Want> want = {
      {std::string(398, 'a'), "fa-IR", 1.0},
      {"plain", "fa-IR", 1.0},
      {"lang-empty", "", 1.0},
      {"lang-number", "fa-IR", 1.0},
      {"lang-given", "en-US", 1.0},
      {"rate-0", "fa-IR", 1.0},
      {"rate-neg", "fa-IR", 1.0},
      {"rate-high", "fa-IR", 1.0},
      {"rate-text", "fa-IR", 1.0},
      {"rate-nan", "fa-IR", 1.0},
      {"rate-2", "fa-IR", 2.0},
      {"rate-half", "fa-IR", 0.5},
  };
  const auto spoken = host.calls("tts_speak");
  ASSERT_EQ(spoken.size(), want.size()) << host.describe();
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].text.substr(0, 20));
    const json& args = spoken[i]["args"];
    EXPECT_EQ(args["text"], want[i].text);
    EXPECT_EQ(args["lang"], want[i].lang);
    EXPECT_DOUBLE_EQ(args["rate"].get<double>(), want[i].rate);
    EXPECT_EQ(args.size(), 3u);
  }
  EXPECT_EQ(host.calls("tts_stop")[0]["args"], json::object());
  const auto pongs = reports("pong");
  ASSERT_EQ(pongs.size(), 1u);
  EXPECT_EQ(pongs[0]["origin"], host_origin());
}

class SpeechUnavailable : public Speech, public ::testing::WithParamInterface<json> {};

TEST_P(SpeechUnavailable, NoPongAndNothingSpokenAfterOneQuery) {
  serve_plan({post({{"type", "velto.tts.ping"}}), wait(500), post({{"type", "velto.tts.ping"}}),
              speak({{"text", "hello"}}), post({{"type", "velto.tts.stop"}}), wait(800)});
  const std::string start = velto::test::panel_url();
  json answers = json::object();
  if (!GetParam().is_null()) answers["tts_available"] = GetParam();
  Host host({.page = start, .panel = start, .answers = answers});
  ASSERT_TRUE(wait_report("done", 20s)) << host.describe();
  EXPECT_EQ(host.call_names(), std::vector<std::string>{"tts_available"});
  EXPECT_TRUE(reports("pong").empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, SpeechUnavailable,
                         ::testing::Values(json{{"result", false}}, json{{"error", "no"}},
                                           json(nullptr) /* not the program's command */),
                         [](const auto& info) {
                           if (info.param.is_null()) return std::string("NotFound");
                           return std::string(info.param.contains("error") ? "Refused" : "False");
                         });

TEST_F(Speech, StopBeforeAnyQueryCallsNothing) {
  serve_plan({post({{"type", "velto.tts.stop"}}), wait(600)});
  const std::string start = velto::test::panel_url();
  Host host({.page = start, .panel = start, .answers = {{"tts_available", {{"result", true}}}}});
  ASSERT_TRUE(wait_report("done", 20s)) << host.describe();
  EXPECT_TRUE(host.calls().empty()) << host.describe();
}

TEST_F(Speech, FramesAreServedByOrigin) {
  const std::string port = std::to_string(velto::test::test_port());
  const std::string sub = "https://sub.velto.localhost:" + port;
  const std::string other = "https://other.localhost:" + port;
  json frame_plan = [](const std::string& text) {
    return json::array({{{"post", {{"type", "velto.tts.ping"}}}},
                        {{"wait_ms", 500}},
                        {{"post", {{"type", "velto.tts.speak"}, {"text", text}}}},
                        {{"wait_ms", 300}}});
  }("from-sub");
  serve_plan(
      {post({{"type", "velto.tts.ping"}}), wait(400), frame(sub, frame_plan),
       frame(other, json::array({{{"post", {{"type", "velto.tts.ping"}}}},
                                 {{"post", {{"type", "velto.tts.speak"}, {"text", "from-other"}}}}})),
       frame(host_origin(),
             json::array({{{"post", {{"type", "velto.tts.speak"}, {"text", "from-null"}}}}}),
             "allow-scripts"),
       wait(1500)});
  const std::string start = velto::test::panel_url();
  Host host({.page = start,
             .panel = start,
             .answers = {{"tts_available", {{"result", true}}}, {"tts_speak", {{"result", nullptr}}}},
             .tls_hosts = {"sub.velto.localhost", "other.localhost"}});
  ASSERT_TRUE(wait_report("done", 30s)) << host.describe();

  std::vector<std::string> spoken;
  for (const auto& c : host.calls("tts_speak")) spoken.push_back(c["args"]["text"]);
  EXPECT_EQ(spoken, std::vector<std::string>{"from-sub"});
  // The frame's pong went to the frame, with its own origin as target.
  std::optional<json> sub_done, other_done;
  for (const auto& r : reports("frame-done")) {
    if (r["origin"] == sub) sub_done = r;
    if (r["origin"] == other) other_done = r;
  }
  ASSERT_TRUE(sub_done) << "the subdomain frame did not load";
  EXPECT_EQ((*sub_done)["pongs"], 1);
  ASSERT_TRUE(other_done) << "the frame of another host did not load";
  EXPECT_EQ((*other_done)["pongs"], 0);
  // Only the top page's own ping got a pong there.
  EXPECT_EQ(reports("pong").size(), 2u);
}

TEST_F(Speech, SecondEvaluationAddsNoSecondListenerOrGuard) {
  serve_plan(
      {{{"eval",
         "window.__firstTarget = window.__vtScopeTarget;"
         "document.querySelector('meta[name=velto-splash]').remove();"
         "(0, eval)(window.__TEST_BRIDGE_SCRIPT__);"
         "report({kind: 'same-target', same: window.__firstTarget === window.__vtScopeTarget});"}},
       post({{"type", "velto.tts.ping"}}),
       wait(500),
       post({{"type", "velto.tts.ping"}}),
       wait(500)});
  const std::string start = velto::test::panel_url();
  Host host({.page = start,
             .panel = start,
             .answers = {{"tts_available", {{"result", true}}}},
             .expose_script = true});
  ASSERT_TRUE(wait_report("done", 20s)) << host.describe();
  auto same = wait_report("same-target", 1s);
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)["same"], true);
  EXPECT_EQ(reports("pong").size(), 2u);
  EXPECT_EQ(host.calls("tts_available").size(), 1u);
  // The ready signal keeps no flag: run again in a complete document (no longer declared
  // manual), it signals after a frame and 120 ms.
  EXPECT_TRUE(host.wait_calls("velto_app_ready", 1, 5s)) << host.describe();
}

// --- composition -------------------------------------------------------------------------------

TEST_F(PageScripts, AnErrorInOnePieceDoesNotStopTheOthers) {
  // The store's page, not declared manual: the install bridge and the ready signal must both
  // work although the desktop bridge and the scope guard fail at once.
  platform().route("GET", "/app/torvan-desktop",
                   Response::html("<!doctype html><html><head><meta charset=\"utf-8\">"
                                  "<script src=\"/test/common.js\"></script></head><body><script>"
                                  "addEventListener('load', function () { runServedPlan(); });"
                                  "</script></body></html>"));
  platform().route(
      "GET", "/test/plan.json",
      Response::json(json::array({{{"post", {{"veltoTorvan", 1}, {"op", "hello"}}}},
                                  {{"wait_reply", {{"op", "hello"}}}},
                                  {{"eval",
                                    "report({kind: 'globals', desktop: typeof window.__VELTO_DESKTOP__,"
                                    " target: typeof window.__vtScopeTarget})"}}})));
  Host host({.page = velto::test::platform_url("/app/torvan-desktop"),
             .panel = velto::test::panel_url(),
             .before = page_file("throwing-flags.js")});
  ASSERT_TRUE(wait_report("done", 20s)) << host.describe();
  auto globals = wait_report("globals", 1s);
  ASSERT_TRUE(globals);
  EXPECT_EQ((*globals)["desktop"], "undefined");  // the first piece did stop
  EXPECT_EQ((*globals)["target"], "undefined");  // and so did the second
  EXPECT_FALSE(reports("reply").empty());  // the third answered
  EXPECT_TRUE(host.wait_calls("velto_app_ready", 1, 5s)) << host.describe();  // the fourth
}

// --- ready signal ------------------------------------------------------------------------------

struct ReadyCase {
  std::string name;
  std::string head;  // markup in the page's head
  std::string body;
  bool signals;
  bool hidden = false;
};

void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class ReadySignal : public PageScripts, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadySignal, SignalsOnceAfterLoadUnlessManual) {
  const ReadyCase& c = GetParam();
  platform().route("GET", "/app/ko-sketch",
                   Response::html("<!doctype html><html><head><meta charset=\"utf-8\">" + c.head +
                                  "</head><body>" + c.body + "</body></html>"));
  const std::string start = velto::test::panel_url();
  Host host({.page = start, .panel = start, .hidden = c.hidden});
  ASSERT_TRUE(velto::test::wait_until([&] { return host.line_time("loaded ").has_value(); }, 20s))
      << host.describe();
  const bool called = host.wait_calls("velto_app_ready", 1, c.signals ? 5s : 1500ms);
  EXPECT_EQ(called, c.signals) << host.describe();
  if (!c.signals) return;
  // One animation frame and 120 ms after the load; once only.
  const auto loaded_at = host.line_time("loaded ");
  const auto called_at = host.line_time("call ");
  ASSERT_TRUE(loaded_at && called_at);
  EXPECT_GE(*called_at - *loaded_at, 100ms);
  velto::test::wait_until([] { return false; }, 500ms);
  EXPECT_EQ(host.calls("velto_app_ready").size(), 1u);
  EXPECT_EQ(host.calls("velto_app_ready")[0]["args"], json::object());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ReadySignal,
    ::testing::Values(
        ReadyCase{"Plain", "", "<p>panel</p>", true},
        ReadyCase{"Manual", R"(<meta name="velto-splash" content="manual">)", "", false},
        ReadyCase{"ManualInBody", "", R"(<meta name="velto-splash" content="manual">)", false},
        ReadyCase{"ManualAddedByThePage", "",
                  "<script>var m = document.createElement('meta'); m.name = 'velto-splash';"
                  "m.content = 'manual'; document.head.appendChild(m);</script>",
                  false},
        ReadyCase{"CapitalisedContent", R"(<meta name="velto-splash" content="Manual">)", "", true},
        ReadyCase{"OtherName", R"(<meta name="velto-splash-x" content="manual">)", "", true},
        ReadyCase{"HiddenWindow", "", "<p>panel</p>", true, true}),
    [](const auto& info) { return info.param.name; });

// --- install bridge ----------------------------------------------------------------------------

// Whether this process may listen on the standard HTTPS port of the loopback address (a port
// that is merely busy is for the server start to wait out).
bool can_listen_on_443() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(443);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ||
                  (errno != EACCES && errno != EPERM);
  ::close(fd);
  return ok;
}

// Deterministic bytes that do not repeat in short runs.
std::string file_bytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

class InstallBridge : public PageScripts {
 protected:
  void SetUp() override {
    PageScripts::SetUp();
    if (!can_listen_on_443()) GTEST_SKIP() << "cannot listen on 127.0.0.1:443 for the downloads";
    downloads_ = start_server(443);
    platform().route("GET", "/app/torvan-desktop", Response::from_file(page_file("runner.html")));
  }

  // A package on the download host; the page fetches it with credentials from another origin.
  static Response package(std::string body, bool content_length, std::chrono::milliseconds stall = 0ms,
                          std::size_t before_stall = 0) {
    Response r;
    r.content_type = "application/octet-stream";
    r.headers = {{"Access-Control-Allow-Origin", host_origin()},
                 {"Access-Control-Allow-Credentials", "true"}};
    if (!content_length) r.headers.push_back({"Transfer-Encoding", "chunked"});
    if (stall != 0ms) {
      r.stall = stall;
      r.body_before_stall = body.substr(0, before_stall);
      body = body.substr(before_stall);
    }
    r.body = std::move(body);
    return r;
  }

  static json install(const std::string& key, const std::string& url, json extra = json::object()) {
    json m = {{"veltoTorvan", 1}, {"op", "install"}, {"key", key}, {"url", url}};
    for (auto& [k, v] : extra.items()) m[k] = v;
    return {{"post", m}};
  }
  // Waits for the job's nth final state.
  static json final_of(const std::string& key, int nth = 1) {
    return {{"wait_final", key}, {"nth", nth}};
  }
  // Waits for one state of the job.
  static json wait_state(const std::string& key, const std::string& state, int nth = 1) {
    return {{"wait_reply", {{"op", "state"}, {"key", key}, {"state", state}}}, {"nth", nth}};
  }

  std::unique_ptr<Host> run(const json& plan, json answers = json::object(),
                            const std::string& before = "early-replies.js") {
    platform().route("GET", "/test/plan.json", Response::json(plan));
    auto host = std::make_unique<Host>(
        HostOptions{.page = velto::test::platform_url("/app/torvan-desktop"),
                    .before = page_file(before),
                    .answers = std::move(answers),
                    .tls_hosts = {"dl.velto.localhost", "files.velto.localhost"}});
    EXPECT_TRUE(wait_report("done", 60s)) << host->describe();
    return host;
  }

  // The replies the page saw, of one key (or all), with their field order.
  std::vector<json> replies(const std::string& key = "") const {
    std::vector<json> out;
    for (const auto& r : reports("reply")) {
      json d = r["data"];
      d["__keys"] = r["keys"];
      if (key.empty() || (d.contains("key") && d["key"] == key)) out.push_back(d);
    }
    return out;
  }
  // Everything the page saw, for failure messages.
  std::string seen() const {
    json all = json::array();
    for (const auto& r : reports()) all.push_back(r);
    json fetched = json::array();
    if (downloads_)
      for (const auto& r : downloads_->requests()) fetched.push_back(velto::test::to_json(r));
    return "reports: " + all.dump() + "\ndownload requests: " + fetched.dump();
  }
  std::vector<std::string> states(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& r : replies(key))
      if (r["op"] == "state") out.push_back(r["state"]);
    return out;
  }

  std::unique_ptr<FakePlatform> downloads_;
};

TEST_F(InstallBridge, AppImageWithContentLengthDownloadsInOrderAndInstalls) {
  const std::string body = file_bytes(5 * 1024 * 1024 + 12345, 1);
  // Half at once and the rest after a pause: at least two chunks, and progress is reported
  // when the rest arrives.
  downloads_->route("GET", "/files/App One.AppImage", package(body, true, 800ms, body.size() / 2));
  auto host = run(
      {{{"eval", "document.cookie = 'store=s1; domain=velto.localhost; path=/; Secure; SameSite=None'"}},
       install("one", "https://dl.velto.localhost/files/App%20One.AppImage?x=1",
               {{"size", body.size()}}),
       final_of("one")});

  EXPECT_EQ(states("one"),
            (std::vector<std::string>{"downloading", "verifying", "installing", "installed"}))
      << seen();
  const auto all = replies("one");
  ASSERT_FALSE(all.empty());
  const json last_state = all.back();
  EXPECT_EQ(last_state["path"], std::string(std::getenv("HOME")) + "/Applications/App One.AppImage");
  EXPECT_EQ(last_state["__keys"], json({"veltoTorvanReply", "op", "key", "state", "path"}));

  // Progress while the body trickles, then the closing report with the rate at 0.
  std::vector<json> progress;
  for (const auto& r : all)
    if (r["op"] == "progress") progress.push_back(r);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front()["__keys"],
            json({"veltoTorvanReply", "op", "key", "received", "total", "rate"}));
  EXPECT_LE(progress.front()["received"].get<double>(), body.size());
  EXPECT_GE(progress.front()["received"].get<double>(), body.size() / 2);
  EXPECT_GT(progress.front()["rate"].get<double>(), 0);
  for (const auto& p : progress) EXPECT_EQ(p["total"], body.size());
  EXPECT_EQ(progress.back()["received"], body.size());
  EXPECT_EQ(progress.back()["rate"], 0);

  // begin, the chunks in order (each but the last at least 2 MiB), install; no cancel.
  const auto names = host->call_names();
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names.front(), "velto_torvan_begin");
  EXPECT_EQ(names.back(), "velto_torvan_install");
  const auto begin = host->calls("velto_torvan_begin");
  EXPECT_EQ(begin[0]["args"], json({{"filename", "App One.AppImage"}, {"total", body.size()}}));
  const auto chunks = host->calls("velto_torvan_chunk");
  ASSERT_GE(chunks.size(), 2u);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i + 1 < chunks.size()) {
      EXPECT_GE(chunks[i]["bytes"].get<std::uint64_t>(), 2u << 20);
    }
    sum += chunks[i]["bytes"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, body.size());
  const auto installs = host->calls("velto_torvan_install");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0]["args"], json({{"kind", nullptr}}));
  EXPECT_EQ(read_file(installs[0]["kept"]), body) << "the bytes reached the shell out of order";
  EXPECT_TRUE(host->calls("velto_torvan_cancel").empty());

  // Downloaded with the page's cookies.
  auto requests = downloads_->requests("GET", "/files/App One.AppImage");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].header("Cookie").value_or("").find("store=s1"), std::string::npos);
}

// The engine's own encoder and the slices-and-btoa way must hand the shell the same bytes; the
// size leaves a partial three-byte group and a partial last slice.
class InstallBridgeEncoders : public InstallBridge, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstallBridgeEncoders, HandOverTheSameBytes) {
  const std::string body = file_bytes((2u << 20) + 3 * 0x8000 + 1, 7);
  downloads_->route("GET", "/files/enc.AppImage", package(body, true));
  auto host = run({install("e", "https://dl.velto.localhost/files/enc.AppImage"), final_of("e")},
                  json::object(), GetParam());
  EXPECT_EQ(states("e"),
            (std::vector<std::string>{"downloading", "verifying", "installing", "installed"}))
      << seen();
  const auto installs = host->calls("velto_torvan_install");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(read_file(installs[0]["kept"]), body);
}

INSTANTIATE_TEST_SUITE_P(Encoder, InstallBridgeEncoders,
                         ::testing::Values("early-replies.js", "plain-base64.js"), [](const auto& info) {
                           return std::string(info.index == 0 ? "Native" : "SlicesAndBtoa");
                         });

TEST_F(InstallBridge, DebWithoutContentLengthStartsWithNoTotal) {
  const std::string body = file_bytes(300000, 2);
  downloads_->route("GET", "/pool/tool.deb", package(body, false));
  auto host = run({install("deb", "https://files.velto.localhost/pool/tool.deb", {{"kind", "deb"}}),
                   final_of("deb")});
  EXPECT_EQ(states("deb"),
            (std::vector<std::string>{"downloading", "verifying", "installing", "installed"}))
      << seen();
  auto requests = downloads_->requests("GET", "/pool/tool.deb");
  ASSERT_EQ(requests.size(), 1u);
  const auto begin = host->calls("velto_torvan_begin");
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0]["args"], json({{"filename", "tool.deb"}, {"total", nullptr}}));
  std::vector<json> progress;
  for (const auto& r : replies("deb"))
    if (r["op"] == "progress") progress.push_back(r);
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_EQ(progress[i]["total"], 0);
  EXPECT_EQ(progress.back()["total"], body.size());
  EXPECT_EQ(progress.back()["received"], body.size());
  EXPECT_EQ(host->calls("velto_torvan_install")[0]["args"], json({{"kind", "deb"}}));
}

struct SizeCase {
  std::string name;
  bool content_length;
  long delta;  // catalogue size minus the real size
  bool installs;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class InstallSize : public InstallBridge, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(InstallSize, CatalogueSizeMayDifferBy4096Bytes) {
  const SizeCase& c = GetParam();
  const std::string body = file_bytes(100000, 3);
  downloads_->route("GET", "/files/sized.AppImage", package(body, c.content_length));
  const long size = static_cast<long>(body.size()) + c.delta;
  auto host = run({install("s", "https://dl.velto.localhost/files/sized.AppImage", {{"size", size}}),
                   final_of("s")});
  const auto st = states("s");
  ASSERT_FALSE(st.empty());
  if (c.installs) {
    EXPECT_EQ(st, (std::vector<std::string>{"downloading", "verifying", "installing", "installed"}));
    EXPECT_TRUE(host->calls("velto_torvan_cancel").empty());
  } else {
    EXPECT_EQ(st, (std::vector<std::string>{"downloading", "verifying", "failed"}));
    EXPECT_EQ(replies("s").back()["reason"], "size differs from the catalogue");
    EXPECT_TRUE(host->calls("velto_torvan_install").empty());
    ASSERT_EQ(host->calls("velto_torvan_cancel").size(), 1u);
    EXPECT_EQ(host->call_names().back(), "velto_torvan_cancel");
  }
  // The shell is told the size only when the server gave one: the catalogue's may be off.
  const auto begin = host->calls("velto_torvan_begin");
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0]["args"]["total"], c.content_length ? json(body.size()) : json(nullptr));
  // Progress reports the catalogue's size when the server gives none.
  for (const auto& r : replies("s"))
    if (r["op"] == "progress") {
      EXPECT_EQ(r["total"], c.content_length ? json(body.size()) : json(size));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, InstallSize,
                         ::testing::Values(SizeCase{"Exact", true, 0, true},
                                           SizeCase{"Over4096", true, 4096, true},
                                           SizeCase{"Under4096", true, -4096, true},
                                           SizeCase{"Over4097", true, 4097, false},
                                           SizeCase{"Under4097", true, -4097, false},
                                           SizeCase{"NoLengthExact", false, 0, true},
                                           SizeCase{"NoLengthOver4096", false, 4096, true},
                                           SizeCase{"NoLengthOver4097", false, 4097, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(InstallBridge, CancelDuringTheDownloadDropsIt) {
  const std::string body = file_bytes(1 << 20, 4);
  downloads_->route("GET", "/files/slow.AppImage", package(body, true, -1ms, 4096));
  auto host = run({install("c", "https://dl.velto.localhost/files/slow.AppImage"),
                   wait_state("c", "downloading"),
                   {{"wait_ms", 700}},
                   {{"post", {{"veltoTorvan", 1}, {"op", "cancel"}, {"key", "c"}}}},
                   final_of("c")});
  EXPECT_EQ(states("c"), (std::vector<std::string>{"downloading", "cancelled"})) << seen();
  const json last = replies("c").back();
  EXPECT_FALSE(last["reason"].get<std::string>().empty());
  EXPECT_EQ(last["__keys"], json({"veltoTorvanReply", "op", "key", "state", "reason"}));
  EXPECT_TRUE(host->calls("velto_torvan_install").empty());
  const auto cancels = host->calls("velto_torvan_cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["had_download"], true);
  EXPECT_FALSE(fs::exists(cancels[0]["removed"].get<std::string>()));
}

TEST_F(InstallBridge, OnlyHttpsAddressesOnThePlatformDomainAreFetched) {
  const std::vector<std::string> refused = {
      "http://dl.velto.localhost/files/x.AppImage",
      "https://dl.velto.localhost:8443/files/x.AppImage",
      "https://dl.other.localhost/files/x.AppImage",
      "https://velto.localhost.other.localhost/files/x.AppImage",
      "https://user@dl.velto.localhost/files/x.AppImage",
      "https://dl_x.velto.localhost/files/x.AppImage",
      "ftp://dl.velto.localhost/files/x.AppImage",
  };
  json plan = json::array();
  for (std::size_t i = 0; i < refused.size(); ++i)
    plan.push_back(install("r" + std::to_string(i), refused[i]));
  for (std::size_t i = 0; i < refused.size(); ++i) plan.push_back(final_of("r" + std::to_string(i)));
  plan.push_back({{"wait_ms", 300}});
  auto host = run(plan);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i]);
    const auto got = replies("r" + std::to_string(i));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["state"], "failed");
    EXPECT_EQ(got[0]["reason"], "not a Velto address");
    EXPECT_EQ(got[0]["__keys"], json({"veltoTorvanReply", "op", "key", "state", "reason"}));
  }
  EXPECT_TRUE(host->calls().empty()) << host->describe();
  EXPECT_TRUE(downloads_->requests().empty());
}

TEST_F(InstallBridge, HelloInstalledAndLaunchRequests) {
  const json apps = json::array({{{"key", "Velto-Chat-1.4.2.AppImage"},
                                  {"location", "/x"},
                                  {"name", "Velto-Chat-1.4.2"},
                                  {"version", "1.4.2"}}});
  auto post = [](json m) {
    m["veltoTorvan"] = 1;
    return json{{"post", m}};
  };
  auto wait_op = [](const std::string& op, int id) {
    return json{{"wait_reply", {{"op", op}, {"id", id}}}};
  };
  auto host = run(
      {post({{"op", "hello"}}),
       {{"wait_ms", 300}},
       post({{"op", "installed"}, {"id", 1}}),
       wait_op("installed", 1),
       post({{"op", "installed"}, {"id", 2}}),
       wait_op("installed", 2),
       post({{"op", "installed"}, {"id", 3}}),
       wait_op("installed", 3),
       post({{"op", "launch"}, {"id", 4}, {"path", "/home/u/Applications/Velto-Chat.AppImage"}}),
       wait_op("launched", 4),
       post({{"op", "launch"}, {"id", 5}}),
       wait_op("launched", 5),
       post({{"op", "cancel"}, {"key", "nothing"}}),
       post({{"op", "unknown"}, {"id", 6}}),
       {{"post", {{"veltoTorvan", 2}, {"op", "hello"}}}},
       {{"wait_ms", 300}}},
      {{"velto_torvan_installed",
        {{"sequence", json::array({{{"result", apps}}, {{"error", "worker"}}, {{"result", nullptr}}})}}},
       {"velto_torvan_launch",
        {{"sequence", json::array({{{"result", nullptr}}, {{"error", "not installed"}}})}}}});
  // The greeting came on its own before anything was asked, then once per hello.
  auto loaded = reports("loaded");
  ASSERT_EQ(loaded.size(), 1u);
  ASSERT_FALSE(loaded[0]["early"].empty());
  EXPECT_EQ(loaded[0]["early"][0], json({{"veltoTorvanReply", 1}, {"op", "hello"}, {"ok", true}}));

  std::vector<json> got;
  for (const auto& r : replies()) got.push_back(r);
  auto find = [&](const std::string& op, int id) -> json {
    for (const auto& r : got)
      if (r["op"] == op && r.value("id", -1) == id) return r;
    return nullptr;
  };
  EXPECT_EQ(find("installed", 1)["apps"], apps);
  EXPECT_EQ(find("installed", 2)["apps"], json::array());
  EXPECT_EQ(find("installed", 3)["apps"], json::array());
  EXPECT_EQ(find("installed", 1)["__keys"], json({"veltoTorvanReply", "op", "id", "apps"}));
  EXPECT_EQ(find("launched", 4)["__keys"], json({"veltoTorvanReply", "op", "id"}));
  EXPECT_EQ(find("launched", 5)["error"], "not installed");
  EXPECT_EQ(find("launched", 5)["__keys"], json({"veltoTorvanReply", "op", "id", "error"}));
  // Its own greeting and the answer to the one proper hello; nothing for the others.
  auto done = reports("done");
  ASSERT_EQ(done.size(), 1u);
  std::size_t hellos = 0;
  for (const auto& r : done[0]["early"]) hellos += r["op"] == "hello";
  EXPECT_EQ(hellos, 2u) << done[0].dump();
  EXPECT_EQ(find("unknown", 6), nullptr);

  const auto launches = host->calls("velto_torvan_launch");
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0]["args"], json({{"path", "/home/u/Applications/Velto-Chat.AppImage"}}));
  EXPECT_EQ(launches[1]["args"], json({{"path", ""}}));
  EXPECT_EQ(host->calls("velto_torvan_installed").size(), 3u);
  EXPECT_TRUE(host->calls("velto_torvan_cancel").empty());
}

struct FailureCase {
  std::string name;
  json answers;
  int status = 200;
  std::string reason;
  bool began;  // whether the shell had a download to drop
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class InstallFailure : public InstallBridge, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailure, EndsFailedAndDropsThePartialDownload) {
  const FailureCase& c = GetParam();
  // Half of it at once, so at least one chunk goes out before the rest arrives.
  const std::string body = file_bytes(5 * 1024 * 1024, 5);
  Response r = package(body, true, 300ms, 5 * 1024 * 1024 / 2);
  r.status = c.status;
  downloads_->route("GET", "/files/f.AppImage", r);
  auto host = run({install("f", "https://dl.velto.localhost/files/f.AppImage"),
                   final_of("f", 1),
                   {{"wait_ms", 300}}},
                  c.answers);
  const auto st = states("f");
  ASSERT_FALSE(st.empty());
  EXPECT_EQ(st.front(), "downloading");
  EXPECT_EQ(st.back(), "failed");
  EXPECT_EQ(replies("f").back()["reason"], c.reason);
  const auto names = host->call_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "velto_torvan_cancel") << host->describe();
  const auto cancels = host->calls("velto_torvan_cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["had_download"], c.began);
  if (c.began) {
    EXPECT_FALSE(fs::exists(cancels[0]["removed"].get<std::string>()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InstallFailure,
    ::testing::Values(
        FailureCase{"NotFound", json::object(), 404, "download 404", false},
        FailureCase{"BeginRefused",
                    {{"velto_torvan_begin", {{"error", "unsupported installer kind"}}}},
                    200,
                    "unsupported installer kind",
                    false},
        FailureCase{
            "SecondChunkRefused",
            {{"velto_torvan_chunk",
              {{"sequence", json::array({{{"fake", true}},
                                         {{"error", "No space left on device (os error 28)"}}})}}}},
            200,
            "No space left on device (os error 28)",
            true},
        FailureCase{"InstallRefused",
                    {{"velto_torvan_install", {{"error", "unknown package kind"}}}},
                    200,
                    "unknown package kind",
                    false},
        FailureCase{"InstallerExit",
                    {{"velto_torvan_install", {{"result", {{"exit", 100}}}}}},
                    200,
                    "installer exit 100",
                    false}),
    [](const auto& info) { return info.param.name; });

TEST_F(InstallBridge, SecondInstallWaitsAndReusedKeyJoins) {
  const std::string a = file_bytes(3 * 1024 * 1024, 6);
  const std::string b = file_bytes(200000, 7);
  downloads_->route("GET", "/files/a.AppImage", package(a, true, 800ms, 1 << 20));
  downloads_->route("GET", "/files/b.AppImage", package(b, true));
  auto host = run({install("a", "https://dl.velto.localhost/files/a.AppImage"),
                   wait_state("a", "downloading"),
                   install("b", "https://dl.velto.localhost/files/b.AppImage"),
                   install("a", "https://dl.velto.localhost/files/a.AppImage"),
                   wait_state("b", "installed"),
                   {{"wait_ms", 300}}});
  // Each request got one final state; the repeated key joined the running job.
  EXPECT_EQ(states("a"), (std::vector<std::string>{"downloading", "verifying", "installing", "installed",
                                                   "installed"}))
      << seen();
  EXPECT_EQ(states("b"),
            (std::vector<std::string>{"downloading", "verifying", "installing", "installed"}))
      << seen();
  // b started only after a had ended: its first state follows a's final ones.
  const auto all = replies();
  auto index_of = [&](const std::string& key, const std::string& state) {
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i]["op"] == "state" && all[i]["key"] == key && all[i]["state"] == state) return i;
    return all.size();
  };
  EXPECT_LT(index_of("a", "installed"), index_of("b", "downloading"));
  // The shell saw one download at a time, each from begin to install.
  std::vector<std::string> compact;
  for (const auto& n : host->call_names())
    if (compact.empty() || compact.back() != n) compact.push_back(n);
  EXPECT_EQ(compact, (std::vector<std::string>{"velto_torvan_begin", "velto_torvan_chunk",
                                               "velto_torvan_install", "velto_torvan_begin",
                                               "velto_torvan_chunk", "velto_torvan_install"}));
  EXPECT_EQ(downloads_->requests("GET", "/files/a.AppImage").size(), 1u);
  EXPECT_EQ(read_file(host->calls("velto_torvan_install")[1]["kept"]), b);
}

TEST_F(InstallBridge, CancelWhileWaitingEndsAtOnce) {
  const std::string a = file_bytes(1 << 20, 8);
  downloads_->route("GET", "/files/a.AppImage", package(a, true, 1500ms, 4096));
  downloads_->route("GET", "/files/b.AppImage", package(a, true));
  auto host = run({install("a", "https://dl.velto.localhost/files/a.AppImage"),
                   wait_state("a", "downloading"),
                   install("b", "https://dl.velto.localhost/files/b.AppImage"),
                   {{"post", {{"veltoTorvan", 1}, {"op", "cancel"}, {"key", "b"}}}},
                   wait_state("b", "cancelled"),
                   wait_state("a", "installed"),
                   {{"wait_ms", 300}}});
  EXPECT_EQ(states("b"), std::vector<std::string>{"cancelled"});
  EXPECT_EQ(replies("b").back()["reason"], "cancelled");
  EXPECT_EQ(states("a").back(), "installed");
  EXPECT_TRUE(downloads_->requests("GET", "/files/b.AppImage").empty());
  EXPECT_TRUE(host->calls("velto_torvan_cancel").empty());
}

TEST_F(InstallBridge, FileNameRules) {
  downloads_->route("GET", "/files/", package(file_bytes(1000, 9), true));
  auto host = run({install("k9", "https://dl.velto.localhost/files/"),
                   final_of("k9"),
                   install("bad", "https://dl.velto.localhost/files/bad%E0%A4%A.AppImage"),
                   final_of("bad"),
                   {{"wait_ms", 300}}});
  // An address ending in "/" downloads under the key.
  const auto begin = host->calls("velto_torvan_begin");
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0]["args"]["filename"], "k9.exe");
  // A malformed escape fails at once, before anything is fetched.
  EXPECT_EQ(states("bad"), std::vector<std::string>{"failed"});
  EXPECT_EQ(replies("bad").back()["reason"], "bad file name");
  for (const auto& r : downloads_->requests()) EXPECT_EQ(r.path_only(), "/files/");
}

}  // namespace
