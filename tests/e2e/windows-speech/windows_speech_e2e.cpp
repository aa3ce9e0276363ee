// The window and speech commands through the real program, its page bridge and its windows,
// against the fake platform. Test pages run the steps that the test hands them one by one
// (GET /__step?ch=<channel>&n=<n>) and post each outcome to /__report.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "driven_page.h"
#include "e2e_env.h"
#include "fake_platform.h"
#include "process.h"
#include "program_test.h"
#include "x11_windows.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* MAIN_TITLE = "Mirelo Sketchpad";

// Like a panel that signals its own readiness, so that the main window shows at once.
constexpr const char* READY_SCRIPT =
    "  try { window.__WEBSHELL_INTERNALS__.invoke('velto_app_ready').catch(function () {}); } catch (e) {}";

std::string stepper_page() {
  return driven_page({.head = R"(<meta name="velto-splash" content="manual">)", .script = READY_SCRIPT});
}

// A frame that asks the bridge above it for speech and reports what came back.
constexpr const char* FRAME_PAGE = R"HTML(<!doctype html>
<meta charset="utf-8"><title>frame</title>
<script>
(function () {
  var tag = new URLSearchParams(location.search).get('tag') || 'opaque';  // srcdoc has no query
  var REPORT = '@REPORT@';
  var got = [];
  addEventListener('message', function (e) {
    if (e.data && typeof e.data.type === 'string') got.push(e.data.type);
  });
  parent.postMessage({type: 'velto.tts.ping'}, '*');
  // Panels speak through the bridge once it has answered a ping; this one tries either way.
  setTimeout(function () {
    parent.postMessage({type: 'velto.tts.speak', text: 'from ' + tag, lang: 'en'}, '*');
  }, 1000);
  setTimeout(function () {
    fetch(REPORT, {method: 'POST', mode: 'no-cors', headers: {'content-type': 'text/plain'},
                   body: JSON.stringify({kind: 'frame', tag: tag, origin: location.origin,
                                         got: got})});
  }, 2500);
})();
</script>
)HTML";

// Pings the bridge of its own window and gives what came back within a while.
constexpr const char* PING_SCRIPT = R"JS(new Promise(function (resolve) {
  function h(e) {
    if (e.data && e.data.type === 'velto.tts.pong') { removeEventListener('message', h); resolve('pong'); }
  }
  addEventListener('message', h);
  postMessage({type: 'velto.tts.ping'}, '*');
  setTimeout(function () { resolve('silence'); }, 1500);
}))JS";

std::string frame_page() {
  std::string page = FRAME_PAGE;
  page.replace(page.find("@REPORT@"), 8, platform_url("/__report"));
  return page;
}

bool is_null_ok(const json& r) {
  return r.value("ok", false) && r.contains("value") && r["value"].is_null();
}

class WindowsSpeech : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    serve_panel(stepper_page(), {"extra"});
    server_->route("GET", "/app/ko-sketch/frame", Response::html(frame_page()));
  }

  static Env app_env(const std::string& label) { return program_env(label); }

  // Starts the program and waits until its main window shows the stepper page.
  void start(std::map<std::string, std::optional<std::string>> env = {}) {
    LaunchOptions o;
    o.env = app_env("app");
    for (auto& [k, v] : env) o.env[k] = v;
    app_ = std::make_unique<Process>(program_path(), o);
    ASSERT_TRUE(pages_->wait_loaded("main", 30s)) << app_->describe();
    ASSERT_TRUE(wait_until([&] { return window_named(MAIN_TITLE).has_value(); }, 30s))
        << app_->describe();
  }

  // The splash carries the main window's title too, but stays out of the task bar.
  std::optional<WindowInfo> window_named(const std::string& name, pid_t pid = 0) {
    for (auto& w : viewable_windows_of_pid(pid ? pid : app_->pid())) {
      if (w.name == name && !w.has_state("SKIP_TASKBAR")) return w;
    }
    return std::nullopt;
  }
  int windows_named(const std::string& name) {
    int n = 0;
    for (auto& w : viewable_windows_of_pid(app_->pid()))
      n += w.name == name && !w.has_state("SKIP_TASKBAR");
    return n;
  }

  json invoke(const std::string& ch, const std::string& cmd, const json& args = json::object()) {
    return pages_->invoke(ch, cmd, args, 20s);
  }
  json eval(const std::string& ch, const std::string& script) { return pages_->eval(ch, script, 20s); }

  std::optional<WindowId> active_window() {
    auto out = run_command({"xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW"});
    if (!out || !out->status.success()) return std::nullopt;
    auto hash = out->out.find("# ");
    if (hash == std::string::npos) return std::nullopt;
    return std::strtoul(out->out.c_str() + hash + 2, nullptr, 16);
  }
};

// --- the caller's own window ------------------------------------------------------------------

TEST_F(WindowsSpeech, WindowCtlOpsChangeTheRealWindow) {
  start();
  auto screen = screen_size();
  ASSERT_TRUE(screen);

  // From the maximised main window: out of that state, the size asked for, centred on the
  // screen give or take the frame.
  auto r = invoke("main", "velto_window_ctl", {{"op", "size"}, {"width", 900}, {"height", 700}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  ASSERT_TRUE(wait_until(
      [&] {
        auto w = window_named(MAIN_TITLE);
        return w && w->width == 900 && w->height == 700 && !w->has_state("MAXIMIZED_VERT") &&
               std::abs(w->x + w->width / 2 - screen->width / 2) <= 30 &&
               std::abs(w->y + w->height / 2 - screen->height / 2) <= 30;
      },
      10s))
      << window_named(MAIN_TITLE)->describe();

  r = invoke("main", "velto_window_ctl", {{"op", "frameless"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named(MAIN_TITLE);
        return w && w->undecorated();
      },
      10s));
  r = invoke("main", "velto_window_ctl", {{"op", "framed"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named(MAIN_TITLE);
        return w && !w->undecorated();
      },
      10s));

  r = invoke("main", "velto_window_ctl", {{"op", "fullscreen"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named(MAIN_TITLE);
        return w && w->has_state("FULLSCREEN");
      },
      10s));
  // "size" is the way back: out of full screen, the default size.
  r = invoke("main", "velto_window_ctl", {{"op", "size"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named(MAIN_TITLE);
        return w && !w->has_state("FULLSCREEN") && w->width == 1280 && w->height == 800;
      },
      10s))
      << window_named(MAIN_TITLE)->describe();

  r = invoke("main", "velto_window_ctl", {{"op", "maximize"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named(MAIN_TITLE);
        return w && w->has_state("MAXIMIZED_VERT") && w->has_state("MAXIMIZED_HORZ");
      },
      10s));
  // Asked 320 x 240 (the least "size" gives), the main window stops at its own minimum.
  r = invoke("main", "velto_window_ctl", {{"op", "size"}, {"width", 100}, {"height", 100}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named(MAIN_TITLE);
        return w && !w->has_state("MAXIMIZED_VERT") && w->width == 480 && w->height == 360;
      },
      10s))
      << window_named(MAIN_TITLE)->describe();

  r = invoke("main", "velto_window_ctl", {{"op", "front"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until([&] { return active_window() == window_named(MAIN_TITLE)->id; }, 10s));

  // Wrong ops and bad arguments change nothing.
  for (const char* op : {"Size", "", "minimize", "close "}) {
    r = invoke("main", "velto_window_ctl", {{"op", op}});
    EXPECT_FALSE(r.value("ok", true)) << op;
    EXPECT_EQ(r.value("error", ""), "velto_window_ctl: unknown op") << op;
  }
  r = invoke("main", "velto_window_ctl", {{"op", "close"}, {"width", "wide"}});
  EXPECT_EQ(r.value("error", ""),
            "invalid args `width` for command `velto_window_ctl`: invalid type: string \"wide\", "
            "expected f64");
  r = invoke("main", "velto_window_ctl", json::array());
  EXPECT_EQ(r.value("error", ""),
            "invalid args `op` for command `velto_window_ctl`: command velto_window_ctl missing "
            "required key op");
  auto w = window_named(MAIN_TITLE);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width, 480);

  // Closing the last window ends the program.
  pages_->serve("main", {{"cmd", "velto_window_ctl"}, {"args", {{"op", "close"}}}});
  auto status = app_->wait_exit(20s);
  ASSERT_TRUE(status) << app_->describe();
  EXPECT_TRUE(status->success()) << status->describe();
}

TEST_F(WindowsSpeech, CloseWhileTheSplashShowsEndsTheProgramWithoutShowingTheWindow) {
  // A page that does not signal readiness by itself: the main window stays hidden.
  server_->route(
      "GET", "/app/ko-sketch",
      Response::html(driven_page({.head = R"(<meta name="velto-splash" content="manual">)"})));
  LaunchOptions o;
  o.env = app_env("app");
  app_ = std::make_unique<Process>(program_path(), o);
  ASSERT_TRUE(pages_->wait_loaded("main", 30s)) << app_->describe();
  EXPECT_FALSE(window_named(MAIN_TITLE));
  // Ready, so the splash hands over at its next look, and closed before that.
  pages_->serve("main", {{"eval",
                          "window.__WEBSHELL_INTERNALS__.invoke('velto_app_ready');"
                          "window.__WEBSHELL__.core.invoke('velto_window_ctl', {op: 'close'}); 1"}});
  bool main_seen = false;
  std::optional<ExitStatus> status;
  ASSERT_TRUE(wait_until(
      [&] {
        main_seen = main_seen || window_named(MAIN_TITLE).has_value();
        return (status = app_->exit_status()).has_value();
      },
      40s))
      << app_->describe();
  EXPECT_TRUE(status->success()) << status->describe();
  EXPECT_TRUE(app_->wait_for_line(std::regex("^splash: closed after [0-9]+ ms \\(page ready\\)$"), 1s))
      << app_->describe();
  EXPECT_FALSE(main_seen);
}

// The engine's processes for page content, by their short names.
std::vector<pid_t> web_processes(pid_t program) {
  std::vector<pid_t> out;
  for (const auto& c : child_processes(program))
    if (c.name.rfind("WebKitWebProces", 0) == 0) out.push_back(c.pid);
  return out;
}

TEST_F(WindowsSpeech, AKilledWebProcessBringsThePageBack) {
  // Each document says which it is, so a second load can be told from the first.
  server_->route("GET", "/app/ko-sketch",
                 Response::html(driven_page({.head = R"(<meta name="velto-splash" content="manual">)",
                                             .script = READY_SCRIPT,
                                             .loaded_fields = "doc: String(performance.timeOrigin)"})));
  start();
  auto first = server_->wait_for_report(
      [](const Report& r) {
        return r.data.value("kind", "") == "loaded" && r.data.value("ch", "") == "main";
      },
      1s);
  ASSERT_TRUE(first);
  const std::string first_doc = first->data.value("doc", "");
  ASSERT_TRUE(app_->wait_for_line(std::regex("^splash: closed after "), 30s));

  const auto victims = web_processes(app_->pid());
  ASSERT_FALSE(victims.empty());
  for (pid_t pid : victims) ::kill(pid, SIGKILL);
  EXPECT_TRUE(app_->wait_for_line(
      std::regex("^webshell: the web process of window `main` crashed; loading its page again$"), 20s))
      << app_->describe();
  auto again = server_->wait_for_report(
      [&](const Report& r) {
        return r.data.value("kind", "") == "loaded" && r.data.value("ch", "") == "main" &&
               r.data.value("doc", "") != first_doc;
      },
      30s);
  ASSERT_TRUE(again) << app_->describe();
  EXPECT_EQ(again->data.value("href", ""), panel_url());
  // The page's bridge answers again, with the program's own commands.
  EXPECT_TRUE(is_null_ok(invoke("main", "tts_stop")));
  EXPECT_TRUE(is_null_ok(invoke("main", "velto_window_ctl", {{"op", "front"}})));
  EXPECT_TRUE(window_named(MAIN_TITLE).has_value());
}

// --- extra windows ----------------------------------------------------------------------------

TEST_F(WindowsSpeech, ASecondWindowOpensAndComesToFrontByLabel) {
  start();
  const std::string extra = platform_url("/app/ko-sketch/extra?ch=second");
  auto r = invoke("main", "velto_open_window",
                  {{"url", extra},
                   {"label", "velto-battle-1"},
                   {"title", "Second"},
                   {"width", 100},
                   {"height", 100}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  ASSERT_TRUE(wait_until([&] { return window_named("Second").has_value(); }, 20s));
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named("Second");
        return w && w->width == 480 && w->height == 360;
      },
      10s))
      << window_named("Second")->describe();

  // Its page runs commands of its own: the label is granted.
  ASSERT_TRUE(server_->wait_for_report(
      [](const Report& rep) { return rep.data.value("ch", "") == "second"; }, 20s));
  r = invoke("second", "velto_window_ctl", {{"op", "size"}, {"width", 700}, {"height", 500}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named("Second");
        return w && w->width == 700 && w->height == 500;
      },
      10s));
  // An extra window has no minimum of its own: "size" goes down to 320 x 240, and a fraction
  // reaches the window unrounded (the window system takes whole pixels).
  r = invoke("second", "velto_window_ctl", {{"op", "size"}, {"width", 10}, {"height", 1000.5}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named("Second");
        return w && w->width == 320 && w->height == 1001;
      },
      10s))
      << window_named("Second")->describe();
  // The window's global names the panel, not the address it opened.
  r = eval("second", "window.__VT_PANEL_URL");
  EXPECT_EQ(r.value("value", ""), panel_url());

  // The main window to the front, then the second one back by its label: no new window.
  r = invoke("main", "velto_window_ctl", {{"op", "front"}});
  ASSERT_TRUE(is_null_ok(r));
  ASSERT_TRUE(wait_until([&] { return active_window() == window_named(MAIN_TITLE)->id; }, 10s));
  r = invoke("main", "velto_open_window",
             {{"url", platform_url("/app/ko-sketch/extra?ch=other")},
              {"label", "velto battle-1!"},
              {"title", "Ignored"}});
  // "velto battle-1!" cleans to another label, so this one opens a window of its own ...
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  ASSERT_TRUE(wait_until([&] { return window_named("Ignored").has_value(); }, 20s));
  r = invoke("main", "velto_open_window",
             {{"url", platform_url("/app/ko-sketch/extra?ch=again")},
              {"label", "velto-battle-1"},
              {"title", "Not used"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  // ... while the known label brings its window forward and keeps its page, size and title.
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named("Second");
        return w && active_window() == w->id;
      },
      10s));
  EXPECT_EQ(windows_named("Second"), 1);
  EXPECT_FALSE(window_named("Not used"));
  EXPECT_TRUE(server_->requests("GET", "/app/ko-sketch/extra").size() == 2U);

  // "main" names the main window, whatever the address.
  r = invoke("second", "velto_open_window",
             {{"url", platform_url("/app/ko-sketch/x")}, {"label", "main"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until([&] { return active_window() == window_named(MAIN_TITLE)->id; }, 10s));

  // Without a title the window takes the platform's Persian name; an empty title stays empty.
  r = invoke("main", "velto_open_window",
             {{"url", platform_url("/app/ko-sketch/extra?ch=p1")}, {"label", "private-1"}});
  ASSERT_TRUE(is_null_ok(r));
  EXPECT_TRUE(wait_until([&] { return window_named("ولتو").has_value(); }, 20s));
  r = invoke(
      "main", "velto_open_window",
      {{"url", platform_url("/app/ko-sketch/extra?ch=p2")}, {"label", "private-2"}, {"title", ""}});
  ASSERT_TRUE(is_null_ok(r));
  EXPECT_TRUE(wait_until([&] { return window_named("").has_value(); }, 20s));
}

TEST_F(WindowsSpeech, CallsRacingForOneNewLabelOpenOneWindow) {
  start();
  // Sent without waiting: they run side by side, so a later one may find the label taken
  // before its window exists. Either way there is one window, and no call goes unanswered.
  const std::string url = platform_url("/app/ko-sketch/extra?ch=race");
  auto r = eval("main",
                "Promise.allSettled([0, 1, 2, 3, 4, 5].map(function () {"
                "  return window.__WEBSHELL__.core.invoke('velto_open_window',"
                "    {url: " +
                    json(url).dump() +
                    ", label: 'private-race', title: 'Race'}); }))"
                    ".then(function (all) { return all.map(function (o) {"
                    "  return o.status === 'fulfilled' ? o.value : 'error: ' + o.reason; }); })");
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  ASSERT_EQ(r["value"].size(), 6U);
  int opened = 0;
  for (const auto& answer : r["value"]) {
    if (answer.is_null()) {
      ++opened;
    } else {
      EXPECT_EQ(answer, "error: a window with the label `private-race` already exists");
    }
  }
  EXPECT_GE(opened, 1);
  ASSERT_TRUE(wait_until([&] { return window_named("Race").has_value(); }, 20s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(windows_named("Race"), 1);
  EXPECT_EQ(server_->requests("GET", "/app/ko-sketch/extra").size(), 1U);
}

TEST_F(WindowsSpeech, OpenWindowRefusesOtherAddresses) {
  start();
  const std::string port = std::to_string(test_port());
  const std::pair<std::string, std::string> cases[] = {
      {"/app/ko-sketch/extra", "velto_open_window: bad address"},
      {"extra", "velto_open_window: bad address"},
      {"http://app.velto.localhost:" + port + "/app/ko-sketch",
       "velto_open_window: foreign host refused"},
      {"https://globe.velto.localhost:" + port + "/", "velto_open_window: foreign host refused"},
      {"https://x.app.velto.localhost:" + port + "/", "velto_open_window: foreign host refused"},
  };
  for (const auto& [url, error] : cases) {
    auto r = invoke("main", "velto_open_window", {{"url", url}, {"label", "main"}});
    EXPECT_EQ(r.value("error", ""), error) << url;
  }
  auto r = invoke("main", "velto_open_window",
                  {{"url", platform_url("/app/ko-sketch/extra")}, {"width", "x"}});
  EXPECT_EQ(r.value("error", ""),
            "invalid args `width` for command `velto_open_window`: invalid type: string \"x\", "
            "expected f64");
  // Another port of the panel's host and an upper-case host are the panel's host.
  r = invoke("main", "velto_open_window",
             {{"url", "HTTPS://APP.VELTO.LOCALHOST:" + port + "/app/ko-sketch/extra?ch=upper"},
              {"label", "private-up"},
              {"title", "Upper"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  EXPECT_TRUE(wait_until([&] { return window_named("Upper").has_value(); }, 20s));
  EXPECT_EQ(viewable_windows_of_pid(app_->pid()).size(), 2U);
}

TEST_F(WindowsSpeech, AWindowWithTheDefaultLabelCallsNoCommand) {
  start();
  auto r = invoke("main", "velto_open_window",
                  {{"url", platform_url("/app/ko-sketch/extra?ch=game")}, {"title", "Game"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  ASSERT_TRUE(wait_until([&] { return window_named("Game").has_value(); }, 20s));
  ASSERT_TRUE(server_->wait_for_report(
      [](const Report& rep) { return rep.data.value("ch", "") == "game"; }, 20s));
  for (const char* cmd :
       {"tts_available", "velto_window_ctl", "velto_open_window", "velto_open_app_window"}) {
    r = invoke("game", cmd, {{"op", "close"}, {"url", panel_url()}});
    EXPECT_FALSE(r.value("ok", true)) << cmd;
    EXPECT_EQ(r.value("error", ""), std::string("Command ") + cmd + " not allowed by ACL");
  }
  EXPECT_EQ(eval("game", PING_SCRIPT).value("value", ""), "silence");
  EXPECT_TRUE(window_named("Game").has_value());
  // Opening "velto-game" again brings the same window forward.
  r = invoke("main", "velto_open_window", {{"url", platform_url("/app/ko-sketch/extra?ch=game2")}});
  ASSERT_TRUE(is_null_ok(r));
  EXPECT_TRUE(wait_until(
      [&] {
        auto w = window_named("Game");
        return w && active_window() == w->id;
      },
      10s));
  EXPECT_EQ(windows_named("Game"), 1);
}

// --- a second instance ------------------------------------------------------------------------

// Other processes running this program with exactly these arguments.
std::vector<pid_t> instances_with_args(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    std::string a;
    while (std::getline(in, a, '\0')) argv.push_back(a);
    std::error_code ec;
    const auto target = fs::read_symlink(std::string("/proc/") + e->d_name + "/exe", ec);
    if (ec || fs::weakly_canonical(target, ec) != fs::weakly_canonical(exe, ec)) continue;
    if (argv.size() == args.size() + 1 && std::equal(args.begin(), args.end(), argv.begin() + 1)) {
      out.push_back(pid);
    }
  }
  closedir(d);
  return out;
}

TEST_F(WindowsSpeech, OpenAppWindowStartsASecondInstance) {
  start();
  const std::string port = std::to_string(test_port());
  auto r = invoke("main", "velto_open_app_window", {{"url", "/app/ko-sketch?ch=two"}});
  EXPECT_EQ(r.value("error", ""), "bad address");
  r = invoke("main", "velto_open_app_window",
             {{"url", "http://app.velto.localhost:" + port + "/app/ko-sketch"}});
  EXPECT_EQ(r.value("error", ""), "foreign host refused");
  r = invoke("main", "velto_open_app_window", {});
  EXPECT_EQ(r.value("error", ""),
            "invalid args `url` for command `velto_open_app_window`: command velto_open_app_window "
            "missing required key url");

  const auto lines_before = app_->lines(Stream::err).size();
  r = invoke("main", "velto_open_app_window",
             {{"url", "HTTPS://APP.VELTO.LOCALHOST:" + port + "/app/ko-sketch?ch=two"}});
  ASSERT_TRUE(is_null_ok(r)) << r.dump();
  const std::string normal = "https://app.velto.localhost:" + port + "/app/ko-sketch?ch=two";
  std::vector<pid_t> second;
  ASSERT_TRUE(wait_until(
      [&] {
        second = instances_with_args(program_path(), {normal});
        return !second.empty();
      },
      10s));
  ASSERT_EQ(second.size(), 1U);
  // It shares the first instance's standard error: its own start-up lines show up there.
  EXPECT_TRUE(wait_until([&] { return app_->lines(Stream::err).size() > lines_before; }, 20s))
      << app_->describe();
  // Its main window opens the address it was given.
  ASSERT_TRUE(server_->wait_for_report(
      [](const Report& rep) {
        return rep.data.value("kind", "") == "loaded" && rep.data.value("ch", "") == "two";
      },
      30s));
  ASSERT_TRUE(wait_until([&] { return window_named(MAIN_TITLE, second[0]).has_value(); }, 30s));
  EXPECT_TRUE(window_named(MAIN_TITLE).has_value());  // the first one goes on

  // Closing its window ends the second instance alone.
  server_->route("GET", "/__step?ch=two&n=0",
                 Response::json({{"cmd", "velto_window_ctl"}, {"args", {{"op", "close"}}}}));
  EXPECT_TRUE(wait_until([&] { return instances_with_args(program_path(), {normal}).empty(); }, 20s));
  EXPECT_TRUE(app_->running());
  EXPECT_TRUE(is_null_ok(invoke("main", "tts_stop")));
}

// --- speech -----------------------------------------------------------------------------------

std::vector<std::vector<std::string>> wait_calls(std::size_t n) {
  std::vector<std::vector<std::string>> calls;
  wait_until(
      [&] {
        calls = recorded_calls("spd-say");
        return calls.size() >= n;
      },
      10s);
  return calls;
}

using Args = std::vector<std::string>;

TEST_F(WindowsSpeech, SpeechMessagesOfTheDesktopBridge) {
  start();
  ASSERT_EQ(eval("main", PING_SCRIPT).value("value", ""), "pong");
  auto r = eval(
      "main",
      "postMessage({type: 'velto.tts.speak', text: '  -h سلام  ', lang: 'fa-IR', rate: 1.5}, '*'); 1");
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  auto calls = wait_calls(2);
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0], Args{"-C"});
  EXPECT_EQ(calls[1], (Args{"-r", "50", "-l", "fa", "--", "-h سلام"}));

  r = eval("main", "postMessage({type: 'velto.tts.stop'}, '*'); 1");
  calls = wait_calls(3);
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[2], Args{"-C"});

  // The commands themselves.
  EXPECT_EQ(invoke("main", "tts_available").value("value", json()), json(true));
  r = invoke("main", "tts_speak", {});
  EXPECT_EQ(r.value("error", ""),
            "invalid args `text` for command `tts_speak`: command tts_speak missing required key text");
  r = invoke("main", "tts_speak", {{"text", "x"}, {"rate", "fast"}});
  EXPECT_EQ(r.value("error", ""),
            "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected f32");
  r = invoke("main", "tts_speak", {{"text", " \t\n "}});
  EXPECT_TRUE(is_null_ok(r));
  r = invoke("main", "tts_speak",
             {{"text", std::string(1 << 20, 'a')}, {"lang", "--rate=100"}, {"rate", nullptr}});
  EXPECT_TRUE(is_null_ok(r)) << r.dump();
  calls = wait_calls(5);
  ASSERT_EQ(calls.size(), 5U);
  EXPECT_EQ(calls[4], (Args{"-r", "0", "-l", "", "--", std::string(400, 'a')}));
}

TEST_F(WindowsSpeech, SpeechMessagesFromUntrustedFramesAreIgnored) {
  start();
  const std::string port = std::to_string(test_port());
  // A frame on a subdomain of the platform's domain is served; a sandboxed frame, whose opaque
  // origin belongs to no host, is not. (The test certificate names no untrusted host that
  // could serve a real frame of another host.)
  auto r =
      eval("main",
           "var f = document.createElement('iframe');"
           "f.src = 'https://globe.velto.localhost:" +
               port +
               "/app/ko-sketch/frame?tag=globe';"
               "document.body.appendChild(f);"
               "var s = document.createElement('iframe'); s.setAttribute('sandbox', 'allow-scripts');"
               "s.srcdoc = " +
               json(frame_page()).dump() +
               ";"
               "document.body.appendChild(s); 1");
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  auto frame_report = [&](const std::string& tag) {
    return server_->wait_for_report(
        [&](const Report& rep) {
          return rep.data.value("kind", "") == "frame" && rep.data.value("tag", "") == tag;
        },
        20s);
  };
  auto globe = frame_report("globe");
  ASSERT_TRUE(globe);
  EXPECT_EQ(globe->data["got"], json::array({"velto.tts.pong"}));
  auto opaque = frame_report("opaque");
  ASSERT_TRUE(opaque) << "the sandboxed frame did not report";
  EXPECT_EQ(opaque->data["origin"], "null");
  EXPECT_EQ(opaque->data["got"], json::array());
  // Only the trusted frame's text was spoken.
  for (const auto& c : recorded_calls("spd-say")) {
    EXPECT_TRUE(c.empty() || c.back() != "from opaque");
  }
  const auto calls = wait_calls(2);
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0], Args{"-C"});
  EXPECT_EQ(calls[1], (Args{"-r", "0", "-l", "en", "--", "from globe"}));
}

TEST_F(WindowsSpeech, WithoutTheSpeechToolPagesKeepTheirOwnSpeech) {
  // Only "which" on the search path: no speech tool at all.
  const fs::path bin = fs::path(e2e_dir()) / "which-only";
  fs::create_directories(bin);
  std::error_code ec;
  fs::create_symlink("/usr/bin/which", bin / "which", ec);
  start({{"PATH", bin.string()}});
  EXPECT_EQ(eval("main", PING_SCRIPT).value("value", ""), "silence");
  EXPECT_EQ(invoke("main", "tts_available").value("value", json()), json(false));
  EXPECT_EQ(invoke("main", "tts_speak", {{"text", "hello"}}).value("error", ""), "no tts backend");
  EXPECT_EQ(invoke("main", "tts_speak", {{"text", ""}}).value("error", ""), "no tts backend");
  EXPECT_TRUE(is_null_ok(invoke("main", "tts_stop")));
  EXPECT_TRUE(recorded_calls("spd-say").empty());
}

}  // namespace
}  // namespace velto::test
