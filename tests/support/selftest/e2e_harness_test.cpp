// The e2e harness itself: the fresh environment, the stand-ins, child processes, window
// queries against a plain GTK window, and the fake platform as a program of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e_env.h"
#include "fake_platform.h"
#include "https_get.h"
#include "process.h"
#include "x11_windows.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(HarnessEnvironment, EachTestGetsAFreshHomeOfItsOwn) {
  const std::string dir = env("VELTO_E2E_DIR");
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir, e2e_dir());
  EXPECT_NE(dir.find(::testing::UnitTest::GetInstance()->current_test_info()->name()), std::string::npos)
      << "the folder is named after the case: " << dir;
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                          "TMPDIR", "XDG_RUNTIME_DIR"}) {
    std::string value = env(var);
    EXPECT_TRUE(value.starts_with(dir + "/")) << var << "=" << value;
    EXPECT_TRUE(fs::is_directory(value)) << var;
  }
  EXPECT_TRUE(fs::is_empty(env("HOME") + "/.local/state"));
  struct stat st {};
  ASSERT_EQ(stat(env("XDG_RUNTIME_DIR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(env("DISPLAY").empty());
  EXPECT_TRUE(display_available());
  EXPECT_TRUE(window_manager_running());
  EXPECT_FALSE(env("DBUS_SESSION_BUS_ADDRESS").empty());
}

TEST(HarnessEnvironment, FreshHomesForEachStartOfAProgram) {
  auto a = fresh_home_env("one");
  auto b = fresh_home_env("one");
  ASSERT_TRUE(a["HOME"] && b["HOME"]);
  EXPECT_NE(*a["HOME"], *b["HOME"]);
  EXPECT_TRUE(a["HOME"]->starts_with(e2e_dir()));
  auto r = run_command({"sh", "-c", "echo \"$HOME|$TMPDIR\""}, 10s, {.env = a});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, *a["HOME"] + "|" + *a["TMPDIR"] + "\n");
}

TEST(HarnessEnvironment, StandInsRecordTheirArgumentsAndAnswerAsTold) {
  auto which = run_command({"sh", "-c", "command -v spd-say"});
  ASSERT_TRUE(which);
  EXPECT_EQ(which->out, e2e_dir() + "/bin/spd-say\n");

  auto first = run_command({"spd-say", "-l", "fa", "two words", ""});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->status.success());
  EXPECT_EQ(first->out, "");

  set_stand_in_result("pkexec", 126, "refused\n");
  auto second = run_command({"pkexec", "/opt/engine", "--password", "p'w\"d"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status.code, 126);
  EXPECT_EQ(second->out, "refused\n");
  run_command({"spd-say", "again"});

  EXPECT_EQ(recorded_calls("spd-say"),
            (std::vector<std::vector<std::string>>{{"-l", "fa", "two words", ""}, {"again"}}));
  EXPECT_EQ(recorded_calls("pkexec"),
            (std::vector<std::vector<std::string>>{{"/opt/engine", "--password", "p'w\"d"}}));
  EXPECT_TRUE(recorded_calls("apt-get").empty());
}

TEST(HarnessProcess, CapturesLinesWaitsForThemAndReportsTheExit) {
  Process p("sh", {.args = {"-c", "echo one; echo two >&2; sleep 0.3; printf 'last'; exit 7"}});
  auto two = p.wait_for_line(std::regex("^tw"), 10s, Stream::err);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->text, "two");
  EXPECT_FALSE(p.wait_for_line(std::regex("^two$"), 10ms, Stream::out));
  auto status = p.wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 7);
  EXPECT_TRUE(p.wait_output_closed(5s));
  EXPECT_EQ(p.text(Stream::out), "one\nlast\n");
  auto last = p.wait_for_line(std::regex("last"), 0ms);
  ASSERT_TRUE(last);
  EXPECT_GE(last->at - two->at, 250ms);
}

TEST(HarnessProcess, PassesEnvironmentBytesAndInput) {
  Process p("sh", {.args = {"-c", "printf '%s|' \"$RAW\" \"${GONE-unset}\"; cat"},
                   .env = {{"RAW", std::string("a\xff\xfe")}, {"GONE", std::nullopt}},
                   .input = std::string("from stdin")});
  ASSERT_TRUE(p.wait_exit(10s));
  ASSERT_TRUE(p.wait_output_closed(5s));
  EXPECT_EQ(p.text(Stream::out), std::string("a\xff\xfe|unset|from stdin\n"));
}

TEST(HarnessProcess, SignalsShowInTheStatus) {
  Process p("sleep", {.args = {"30"}});
  p.signal(SIGKILL);
  auto status = p.wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(HarnessProcess, TeardownLeavesNoHelperBehind) {
  pid_t group = 0;
  {
    Process p("sh", {.args = {"-c", "sleep 300 & sleep 300 & echo started; wait"}});
    ASSERT_TRUE(p.wait_for_line(std::regex("started"), 10s));
    group = p.pid();
    EXPECT_EQ(::kill(-group, 0), 0);
  }
  EXPECT_TRUE(wait_until([&] { return ::kill(-group, 0) != 0; }, 5s)) << "group " << group;
}

TEST(HarnessProcess, AProgramThatCannotStartIsAnError) {
  EXPECT_THROW(Process("/nonexistent/program"), std::runtime_error);
}

// The window queries, checked against a GTK window whose attributes are known.
class HarnessWindows : public ::testing::Test {
 protected:
  static std::string probe() { return VELTO_PROBE_WINDOW; }
  std::optional<WindowInfo> mapped_window(const Process& p) {
    std::optional<WindowInfo> found;
    wait_until(
        [&] {
          auto list = viewable_windows_of_pid(p.pid());
          if (list.size() == 1) found = list[0];
          return found.has_value();
        },
        15s);
    return found;
  }
};

TEST_F(HarnessWindows, ReadsAnUndecoratedCentredKeptAboveWindow) {
  Process p(probe(), {.args = {"میرلو", "320", "200", "undecorated", "above", "skip-taskbar", "center",
                               "color=ff0000"}});
  ASSERT_TRUE(p.wait_for_line(std::regex("^mapped$"), 15s)) << p.describe();
  auto w = mapped_window(p);
  ASSERT_TRUE(w) << p.describe();
  auto screen = screen_size();
  ASSERT_TRUE(screen);
  // The manager sets its own state a moment after mapping.
  ASSERT_TRUE(wait_until(
      [&] {
        w = window_info(w->id);
        return w && w->has_state("ABOVE") && w->has_state("SKIP_TASKBAR") && !w->frame_extents.empty();
      },
      10s))
      << (w ? w->describe() : "gone");
  EXPECT_EQ(w->name, "میرلو");
  EXPECT_EQ(w->pid, p.pid());
  EXPECT_EQ(w->width, 320);
  EXPECT_EQ(w->height, 200);
  EXPECT_NEAR(w->x, (screen->width - 320) / 2, 2) << w->describe();
  EXPECT_NEAR(w->y, (screen->height - 200) / 2, 2) << w->describe();
  EXPECT_TRUE(w->has_state("_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_FALSE(w->has_state("MAXIMIZED_VERT"));
  EXPECT_TRUE(w->undecorated()) << w->describe();
  std::optional<Rgb> px;
  ASSERT_TRUE(wait_until([&] { return (px = window_pixel(w->id, 160, 100)) && px->r > 200; }, 10s));
  EXPECT_LT(px->g, 50);
  EXPECT_LT(px->b, 50);

  ASSERT_TRUE(request_close(w->id));
  auto status = p.wait_exit(10s);
  ASSERT_TRUE(status) << p.describe();
  EXPECT_TRUE(status->success());
  EXPECT_FALSE(window_info(w->id).has_value());
}

TEST_F(HarnessWindows, ReadsADecoratedMaximisedWindow) {
  Process p(probe(), {.args = {"Mirelo Sketchpad", "400", "300", "maximize"}});
  ASSERT_TRUE(p.wait_for_line(std::regex("^mapped$"), 15s)) << p.describe();
  auto w = mapped_window(p);
  ASSERT_TRUE(w);
  ASSERT_TRUE(wait_until(
      [&] {
        w = window_info(w->id);
        return w && w->has_state("MAXIMIZED_VERT") && w->has_state("MAXIMIZED_HORZ");
      },
      10s))
      << (w ? w->describe() : "gone");
  EXPECT_EQ(w->name, "Mirelo Sketchpad");
  EXPECT_FALSE(w->undecorated()) << w->describe();
  EXPECT_FALSE(w->has_state("ABOVE"));
  EXPECT_FALSE(w->has_state("SKIP_TASKBAR"));
  auto screen = screen_size();
  ASSERT_TRUE(screen);
  EXPECT_GT(w->width, screen->width * 9 / 10);
  EXPECT_GT(w->height, screen->height * 8 / 10);
}

TEST(HarnessFakePlatformProgram, ServesAndChangesRoutesThroughItsControlEndpoint) {
  fs::path dir = e2e_dir();
  fs::path panel = dir / "panel.html";
  std::ofstream(panel) << "<title>panel</title>";
  fs::path routes = dir / "routes.json";
  std::ofstream(routes) << R"([{"method":"POST","path":"/api/auth/logout","status":204}])";
  fs::path log = dir / "requests.jsonl";

  Process server(VELTO_FAKE_PLATFORM, {.args = {"--port", "0", "--panel", panel.string(), "--routes",
                                                routes.string(), "--log", log.string()}});
  auto ready = server.wait_for_line(std::regex("listening on (https://\\S+)"), 15s);
  ASSERT_TRUE(ready) << server.describe();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(ready->text, m, std::regex("https://\\S+")));
  const std::string origin = m.str();
  auto call = [&](const std::string& method, const std::string& path, const std::string& body = "") {
    return https_request(
        {.url = origin + path, .method = method, .body = body, .ca_file = test_cert_file()});
  };

  EXPECT_EQ(call("GET", "/app/ko-sketch?standalone=1").body, "<title>panel</title>");
  EXPECT_EQ(call("POST", "/api/auth/logout").status, 204);
  EXPECT_EQ(call("GET", "/step").status, 404);
  auto set = call("POST", "/__control/route",
                  R"({"method":"GET","path":"/step","status":200,"json":{"step":2}})");
  EXPECT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(call("GET", "/step").body, R"({"step":2})");
  auto bad = call("POST", "/__control/route", R"({"path":"/x","stauts":200})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("stauts"), std::string::npos);

  call("POST", "/__report", R"({"kind":"seen"})");
  auto requests = nlohmann::json::parse(call("GET", "/__control/requests").body);
  ASSERT_TRUE(requests.is_array());
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["path"], "/app/ko-sketch?standalone=1");
  auto reports = nlohmann::json::parse(call("GET", "/__control/reports").body);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["data"]["kind"], "seen");

  server.signal(SIGTERM);
  auto status = server.wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << server.describe();
  std::ifstream in(log);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_GE(lines, 8u);
}

}  // namespace
}  // namespace velto::test
