// The shared sign-in through the real program, its page bridge and its main window, against the
// fake platform (sign-in service and panel) and a keyring of the test's own.
//
// Every document that the program loads from the panel's host runs the stepper below under a
// channel of its own (one per load): it reports that it loaded (with its address, its cookies
// and __VT_PANEL_URL), sets a cookie of its own, and then runs the steps that the test hands it
// (GET /__step?ch=<channel>&n=<n>), posting each outcome to /__report.
//
// Test names stay short: each case runs in a folder named after it, and the keyring's socket
// path under it has a length limit.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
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
#include "velto/build_settings.h"
#include "velto/signin/device_lock.h"
#include "velto/signin/marker.h"
#include "velto/signin/record.h"
#include "velto/signin/vault.h"
#include "x11_windows.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Keeps the cookies as they were on loading for the "loaded" report, then sets one of its own.
constexpr const char* PANEL_SCRIPT = R"JS(  var seen = document.cookie;
  window.__WEBSHELL__.core.invoke('velto_app_ready', {}).catch(function () {});
  document.cookie = 'panel=set-by-page; path=/; max-age=3600; Secure';)JS";

std::string stepper_page() {
  return driven_page({.title = "panel",
                      .channel = "'c' + Math.random().toString(36).slice(2)",
                      .beacon = true,
                      .script = PANEL_SCRIPT,
                      .loaded_fields = "cookie: seen, panel: window.__VT_PANEL_URL === undefined ? null "
                                       ": window.__VT_PANEL_URL"});
}

const std::string kOldRefresh = "Old-Refresh_0123456789abcdef";
const std::string kNewRefresh = "New-Refresh_fedcba9876543210";
const std::string kAccess = "access-token-ABCDEF-0123";
const std::string kTicket = "ticket+one/two=three~0123456789";
const std::string kWatchLine =
    "[velto-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// A pattern that matches exactly this line.
std::regex exact(const std::string& line) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex("^" + std::regex_replace(line, special, R"(\$&)") + "$");
}

// A number field of /proc/<pid>/status ("Threads", or "VmRSS" in kB); -1 when it is absent.
long proc_status(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

struct Load {
  std::string ch;
  std::string href;
  std::string cookie;
  json panel;
  std::chrono::steady_clock::time_point at;
};

class SigninE2e : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    serve_panel(stepper_page(), {"extra", "landed"});
    server_->route("POST", "/api/auth/logout", Response::json(json::object()));
    dir_ = e2e_dir() + "/signin";
    target_ = signin::make_vault_target();
    ASSERT_TRUE(signin::clear_shared_record(target_).ok) << "the test keyring must answer";
  }

  // The shared sign-in on (its default), in the test's own sign-in folder.
  Env app_env() const {
    Env env = program_env("app");
    env["VELTO_SIGNIN_DIR"] = dir_;
    env["VELTO_SHARED_SIGNIN"] = std::nullopt;
    return env;
  }

  void start(std::vector<std::string> args = {},
             std::map<std::string, std::optional<std::string>> env = {}) {
    LaunchOptions o;
    o.env = app_env();
    for (auto& [k, v] : env) o.env[k] = v;
    o.args = std::move(args);
    app_ = std::make_unique<Process>(program_path(), o);
  }

  // The next document that loaded, in the order of loading.
  Load next_load(std::chrono::milliseconds timeout = 30s) {
    std::optional<Report> found;
    const bool ok = wait_until(
        [&] {
          int n = 0;
          for (const Report& r : server_->reports()) {
            if (r.data.value("kind", "") != "loaded") continue;
            if (n++ == loads_seen_) {
              found = r;
              return true;
            }
          }
          return false;
        },
        timeout);
    if (!ok) {
      ADD_FAILURE() << "no load #" << loads_seen_ << "\n" << (app_ ? app_->describe() : "");
      return {};
    }
    ++loads_seen_;
    return Load{found->data.value("ch", ""), found->data.value("href", ""),
                found->data.value("cookie", ""), found->data.value("panel", json()), found->at};
  }

  json invoke(const std::string& ch, const std::string& cmd, const json& args = json::object()) {
    return pages_->invoke(ch, cmd, args, 30s);
  }
  json eval(const std::string& ch, const std::string& script) { return pages_->eval(ch, script, 30s); }
  // Runs the script just after the step has reported (a navigation, say).
  void eval_soon(const std::string& ch, const std::string& script) {
    EXPECT_TRUE(eval(ch, "setTimeout(function () { " + script + "; }, 50), null").value("ok", false));
  }

  static json ok(const json& value) { return json{{"ok", true}, {"value", value}}; }
  static json err(const std::string& text) { return json{{"ok", false}, {"error", text}}; }
  // The outcome without its bookkeeping, for comparisons.
  static json outcome(json r) {
    for (const char* k : {"kind", "n", "ch"}) r.erase(k);
    return r;
  }

  void seed_record(const std::string& refresh = kOldRefresh) {
    auto record = signin::new_shared_record("user-7", refresh);
    ASSERT_TRUE(record);
    ASSERT_TRUE(signin::store_shared_record(target_, signin::encode_shared_record(*record)).ok);
  }
  std::optional<signin::SharedRecord> stored() const {
    auto read = signin::read_shared_record(target_);
    if (read.kind != signin::RecordReadKind::Record) return std::nullopt;
    return read.record;
  }
  std::int64_t marker() const { return signin::read_signed_out_at(dir_); }

  // GET requests of documents of the panel's host, in order (the stepper's own fetches left out).
  std::vector<RecordedRequest> page_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_->requests()) {
      if (r.method == "GET" && !r.path.starts_with("/__step") && r.path_only() != "/favicon.ico")
        out.push_back(r);
    }
    return out;
  }
  std::size_t service_calls() const {
    std::size_t n = 0;
    for (auto& r : server_->requests()) n += r.path.starts_with("/api/") && r.method == "POST";
    return n;
  }
  int count_lines(const std::string& line) const {
    int n = 0;
    for (auto& l : app_->lines(Stream::err)) n += l.text == line;
    return n;
  }

  // Signs out everywhere from another process, as any of the platform's programs may.
  void sign_out_elsewhere() {
    LaunchOptions o;
    o.env = app_env();
    auto out = run_command({program_path(), "--velto-signout"}, 20s, o);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->status.success()) << out->err;
    ASSERT_NE(out->out.find("shared sign-in: signed out ("), std::string::npos) << out->out;
  }

  void expect_no_secrets_on_stderr(const std::vector<std::string>& secrets) {
    const std::string err = app_->text(Stream::err);
    for (const std::string& s : secrets)
      EXPECT_EQ(err.find(s), std::string::npos) << "stderr shows " << s << "\n" << err;
  }

  int loads_seen_ = 0;
  std::string dir_;
  signin::VaultTarget target_;
};

void route_good_service(FakePlatform& server) {
  server.route("POST", "/api/auth/refresh",
               Response::json({{"token", kAccess}, {"refreshToken", kNewRefresh}}));
  server.route("POST", "/api/sso/ticket", Response::json({{"ticket", kTicket}}));
  server.route("POST", "/api/sso/client-session",
               Response::json({{"user", {{"id", "user-9"}}},
                               {"token", "session-access-token"},
                               {"refreshToken", kNewRefresh}}));
}

// A machine with a shared sign-in: the main window opens the hand-off address first and lands on
// the panel through the service's redirect, signed in; then a sign-out by another program clears
// the page's cookies and sends the window back to the start address within a look or two.
TEST_F(SigninE2e, Handoff) {
  seed_record();
  route_good_service(*server_);
  // The service sends the page on to a path of its own, so that the watch's later navigation to
  // the start address (which has a fragment) loads a new document.
  Response handoff = Response::redirect_to("/app/ko-sketch/landed");
  handoff.headers = {{"Set-Cookie", "sso=handed; Path=/; Secure; HttpOnly"}};
  server_->route("GET", "/api/sso/session", handoff);

  const std::string start_address = panel_url() + "#deep";
  start({start_address});
  const Load first = next_load();
  EXPECT_TRUE(app_->wait_for_line(exact("[velto-signin] start: shared session → ticket hand-off"), 5s,
                                  Stream::err))
      << app_->describe();

  const auto pages = page_requests();
  ASSERT_GE(pages.size(), 2u);
  EXPECT_EQ(pages[0].path,
            "/api/sso/session?ticket=ticket%2Bone%2Ftwo%3Dthree~0123456789"
            "&next=%2Fapp%2Fko-sketch%3Fstandalone%3D1%26sv%3D1.1.0.10%23deep")
      << "the main window's first request is the hand-off address";
  EXPECT_EQ(pages[1].path, "/app/ko-sketch/landed");
  EXPECT_NE(pages[1].header("Cookie").value_or("").find("sso=handed"), std::string::npos)
      << "the panel's page is signed in by the hand-off";
  EXPECT_EQ(first.href, platform_url("/app/ko-sketch/landed"));
  EXPECT_EQ(first.panel, start_address)
      << "__VT_PANEL_URL is the start address, not the hand-off address";
  EXPECT_EQ(server_->requests("POST", "/api/auth/refresh").size(), 1u);
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kNewRefresh) << "the renewed record is stored";

  EXPECT_EQ(outcome(invoke(first.ch, "velto_signin_state")), ok({{"signed_in", true}}));
  // The page has set its own cookie by now; a reload shows both.
  eval_soon(first.ch, "location.reload()");
  const Load again = next_load();
  EXPECT_NE(again.cookie.find("panel=set-by-page"), std::string::npos) << again.cookie;
  EXPECT_EQ(count_lines(kWatchLine), 0) << "the marker of an earlier sign-out never triggers";

  const std::int64_t before = marker();
  sign_out_elsewhere();
  EXPECT_GT(marker(), before);
  // Nothing but the watcher looks here (the focus does not change); its pace is a unit test's.
  auto line = app_->wait_for_line(exact(kWatchLine), 10s, Stream::err);
  ASSERT_TRUE(line) << app_->describe();

  const Load wall = next_load();
  EXPECT_EQ(wall.href, start_address) << "back to the start address, never the hand-off address";
  EXPECT_EQ(wall.cookie, "") << "the panel's cookies are gone";
  const auto after = page_requests();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().path, "/app/ko-sketch?standalone=1&sv=1.1.0.10");
  EXPECT_EQ(after.back().header("Cookie"), std::nullopt);
  EXPECT_FALSE(stored());

  // A second look at the same marker does nothing.
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(count_lines(kWatchLine), 1);
  expect_no_secrets_on_stderr(
      {kOldRefresh, kNewRefresh, kAccess, kTicket, "ticket%2B", "/api/sso/session"});
}

// The web process dies after the hand-off: the one-time ticket is spent, so the window starts
// again from the start address.
TEST_F(SigninE2e, WebCrash) {
  seed_record();
  route_good_service(*server_);
  server_->route("GET", "/api/sso/session", Response::redirect_to("/app/ko-sketch/landed"));
  start();
  const Load first = next_load();
  EXPECT_EQ(first.href, platform_url("/app/ko-sketch/landed"));
  int killed = 0;
  for (const auto& c : child_processes(app_->pid()))
    if (c.name.rfind("WebKitWebProces", 0) == 0) killed += ::kill(c.pid, SIGKILL) == 0;
  ASSERT_GT(killed, 0);
  const Load again = next_load();
  EXPECT_EQ(again.href, panel_url());
  EXPECT_EQ(again.panel, panel_url());
  EXPECT_EQ(server_->requests("GET", "/api/sso/session").size(), 1u) << "the ticket is used once";
  EXPECT_EQ(outcome(invoke(again.ch, "velto_signin_state")), ok({{"signed_in", true}}));
}

// The five commands from the panel's own page, with the shared sign-in on and no record at start.
TEST_F(SigninE2e, Commands) {
  // A sign-out made before this start never triggers the watch.
  fs::create_directories(dir_);
  std::ofstream(dir_ + "/signed-out-at") << signin::now_millis() - 60'000 << "\n";
  route_good_service(*server_);
  // The watch sends the window to the start address, forget_here to the panel address.
  const std::string start_address = panel_url() + "&from=cli";
  start({start_address});
  Load page = next_load();
  ASSERT_TRUE(
      app_->wait_for_line(exact("[velto-signin] start: own sign-in (no-record)"), 5s, Stream::err))
      << app_->describe();
  EXPECT_EQ(page_requests().front().path_only(), "/app/ko-sketch") << "no hand-off without a record";

  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_state")), ok({{"signed_in", false}}));
  EXPECT_EQ(
      outcome(invoke(page.ch, "velto_signin_mint")),
      err("invalid args `access` for command `velto_signin_mint`: command velto_signin_mint missing required key access"));
  const json number = invoke(page.ch, "velto_signin_mint", {{"access", 5}});
  EXPECT_EQ(number.value("error", "")
                .rfind("invalid args `access` for command `velto_signin_mint`: invalid type", 0),
            0u)
      << number.dump();
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_mint", {{"access", "   "}})), err("bad-token"));
  EXPECT_EQ(service_calls(), 0u) << "no call for a blank token, and none for argument errors";
  EXPECT_FALSE(fs::exists(dir_ + "/device.lock"));

  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_mint", {{"access", "  " + kAccess}})), ok(true));
  const auto tickets = server_->requests("POST", "/api/sso/ticket");
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].header("Authorization").value_or(""), "Bearer   " + kAccess) << "sent as given";
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_state")), ok({{"signed_in", true}}));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->user_id, "user-9");

  server_->route("POST", "/api/sso/client-session", Response::json({{"error", "denied"}}, 403));
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_share", {{"ticket", "a-ticket-the-page-holds"}})),
            err("refused"));
  EXPECT_EQ(json::parse(server_->requests("POST", "/api/sso/client-session").back().body),
            json({{"ticket", "a-ticket-the-page-holds"}}));
  ASSERT_TRUE(stored()) << "a refused adopt leaves the record";
  EXPECT_EQ(stored()->user_id, "user-9");
  route_good_service(*server_);

  // forget_here: the record goes, this window's data is cleared and the panel address loads;
  // its own marker does not trigger this program's watch.
  const std::int64_t m0 = marker();
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_forget_here")), ok(true));
  const std::int64_t m1 = marker();
  EXPECT_GT(m1, m0);
  EXPECT_FALSE(stored());
  page = next_load();
  EXPECT_EQ(page.href, panel_url()) << "forget_here loads the panel address, not the start address";
  EXPECT_EQ(page.cookie, "");
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(count_lines(kWatchLine), 0);

  // forget: the page is not cleared by the command, but this program's own watch sees the new
  // marker like one written elsewhere.
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_mint", {{"access", kAccess}})), ok(true));
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_forget")), ok(true));
  const std::int64_t m2 = marker();
  EXPECT_GT(m2, m1);
  page = next_load();
  EXPECT_EQ(page.href, start_address);
  EXPECT_EQ(page.cookie, "");
  EXPECT_EQ(count_lines(kWatchLine), 1);

  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_forget")), ok(false)) << "no record the second time";
  EXPECT_GT(marker(), m2) << "the marker grows each time";
  page = next_load();
  EXPECT_EQ(page.href, start_address);
  EXPECT_EQ(count_lines(kWatchLine), 2);

  const std::string text = app_->text(Stream::err);
  for (const char* l :
       {"[velto-signin] mint: bad-token", "[velto-signin] mint: shared record written",
        "[velto-signin] adopt: refused", "[velto-signin] forget: record removed",
        "[velto-signin] forget: this app clears its cookies now", "[velto-signin] forget: no record"}) {
    EXPECT_NE(text.find(std::string(l) + "\n"), std::string::npos) << l;
  }
  expect_no_secrets_on_stderr({kAccess, kTicket, kNewRefresh, "a-ticket-the-page-holds"});
}

// Windows and hosts that are not the panel's own page: an extra window on the panel's host and
// the main window on another host of the platform are answered "no", and nothing is read or
// written; velto_signin_forget, which has no own-page check, runs.
TEST_F(SigninE2e, NotOwnPage) {
  seed_record();
  route_good_service(*server_);
  server_->route("POST", "/api/auth/refresh", Response::json({{"error", "down"}}, 503));
  start();
  const Load main = next_load();
  ASSERT_TRUE(
      app_->wait_for_line(exact("[velto-signin] start: own sign-in (offline)"), 5s, Stream::err));
  const std::size_t calls_at_start = service_calls();

  EXPECT_EQ(
      outcome(invoke(main.ch, "velto_open_window",
                     {{"url", platform_url("/app/ko-sketch/extra")}, {"label", "velto-battle-1"}})),
      ok(nullptr));
  const Load extra = next_load();
  EXPECT_EQ(extra.href, platform_url("/app/ko-sketch/extra"));
  const json no = err("no");
  EXPECT_EQ(outcome(invoke(extra.ch, "velto_signin_state")), no);
  EXPECT_EQ(outcome(invoke(extra.ch, "velto_signin_mint", {{"access", kAccess}})), no);
  EXPECT_EQ(outcome(invoke(extra.ch, "velto_signin_share", {{"ticket", kTicket}})), no);
  EXPECT_EQ(outcome(invoke(extra.ch, "velto_signin_forget_here")), no);

  const std::string globe =
      "https://" + std::string(velto::settings::GLOBE_HOST) + "/app/ko-sketch?away=1";
  eval_soon(main.ch, "location.href = " + json(globe).dump());
  const Load away = next_load();
  EXPECT_EQ(away.href, globe);
  EXPECT_EQ(outcome(invoke(away.ch, "velto_signin_state")), no);
  EXPECT_EQ(outcome(invoke(away.ch, "velto_signin_mint", {{"access", kAccess}})), no);
  EXPECT_EQ(outcome(invoke(away.ch, "velto_signin_forget_here")), no);

  EXPECT_EQ(service_calls(), calls_at_start) << "nothing was asked of the sign-in service";
  EXPECT_FALSE(fs::exists(dir_ + "/device.lock"));
  EXPECT_FALSE(fs::exists(dir_ + "/signed-out-at"));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
  EXPECT_EQ(count_lines("[velto-signin] forget: this app clears its cookies now"), 0);

  EXPECT_EQ(outcome(invoke(extra.ch, "velto_signin_forget")), ok(true));
  EXPECT_FALSE(stored());
  EXPECT_GT(marker(), 0);
  EXPECT_EQ(server_->requests("POST", "/api/auth/logout").size(), 1u);
}

// With the shared sign-in switched off: no lock, no call, the start address as it is; the
// commands answer false, forget_here still clears the window and loads the panel address, and no
// watch runs.
TEST_F(SigninE2e, SwitchOff) {
  seed_record();
  route_good_service(*server_);
  start({}, {{"VELTO_SHARED_SIGNIN", " 0 "}});
  Load page = next_load();
  ASSERT_TRUE(app_->wait_for_line(exact("[velto-signin] start: off"), 5s, Stream::err));
  EXPECT_EQ(page_requests().front().path, "/app/ko-sketch?standalone=1&sv=1.1.0.10");
  EXPECT_FALSE(fs::exists(dir_)) << "no lock file, not even the folder";

  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_state")), ok({{"signed_in", false}}));
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_mint", {{"access", kAccess}})), ok(false));
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_share", {{"ticket", kTicket}})), ok(false));
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_forget")), ok(false));
  EXPECT_EQ(service_calls(), 0u);
  EXPECT_TRUE(stored());

  eval_soon(page.ch, "location.reload()");
  page = next_load();
  ASSERT_NE(page.cookie.find("panel=set-by-page"), std::string::npos);
  EXPECT_EQ(outcome(invoke(page.ch, "velto_signin_forget_here")), ok(false));
  page = next_load();
  EXPECT_EQ(page.href, panel_url());
  EXPECT_EQ(page.cookie, "") << "cleared although the shared sign-in is off";
  EXPECT_TRUE(stored()) << "no sign-out with the switch off";

  // No watch: a sign-out by another program leaves this one alone.
  sign_out_elsewhere();
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(count_lines(kWatchLine), 0);
  EXPECT_EQ(page_requests().size(), 3u) << "no further load";
}

// The main window shuttles between a page of the globe host, which fires sign-in calls and at
// once sends the window to the panel's host, and a page there that sends it back: calls that the
// globe page sent before the switch are judged on its own address, however late their tasks run.
// Nothing is published, redeemed, signed out or cleared in any round.
TEST_F(SigninE2e, RaceNav) {
  route_good_service(*server_);
  constexpr int kRounds = 12;
  const std::string globe = "https://" + std::string(velto::settings::GLOBE_HOST);
  const std::string page = R"(<!doctype html><title>race</title><script>
(function () {
  var rounds = )" + std::to_string(kRounds) +
                           R"(, panel = )" + json(platform_url("")).dump() + R"(, globe = )" +
                           json(globe).dump() + R"(;
  var r = +new URLSearchParams(location.search).get('r');
  var core = window.__WEBSHELL__.core;
  function ignore() {}
  function burst() {
    for (var i = 0; i < 5; i++) {
      core.invoke('velto_signin_share', {ticket: 'race-ticket-0123456789'}).catch(ignore);
      core.invoke('velto_signin_mint', {access: 'race-access-0123456789'}).catch(ignore);
      core.invoke('velto_signin_forget_here', {}).catch(ignore);
    }
  }
  if (location.origin === globe) {
    // Before the switch, and on until this document is gone.
    burst();
    location.href = panel + '/race?r=' + (r + 1);
    (function more() {
      burst();
      setTimeout(more, 0);
    })();
  } else if (r < rounds) {
    location.href = globe + '/race?r=' + r;
  } else {
    fetch(location.origin + '/__report', {method: 'POST', body: JSON.stringify({kind: 'race-done', r: r})});
  }
})();
</script>)";
  server_->route("GET", "/race", Response::html(page));
  start({platform_url("/race?r=0")});
  EXPECT_TRUE(server_->wait_for_report("race-done", 90s)) << "the rounds did not run to the end\n"
                                                          << app_->describe();

  EXPECT_EQ(service_calls(), 0u) << "a ticket or token of the globe page reached the sign-in service";
  EXPECT_FALSE(stored());
  EXPECT_FALSE(fs::exists(dir_ + "/signed-out-at")) << "the globe page signed the machine out";
  std::vector<std::string> jobs;
  for (auto& l : app_->lines(Stream::err)) {
    for (const char* job :
         {"[velto-signin] adopt: ", "[velto-signin] mint: ", "[velto-signin] forget: "})
      if (l.text.rfind(job, 0) == 0) jobs.push_back(l.text);
  }
  EXPECT_TRUE(jobs.empty()) << jobs.size() << " sign-in jobs ran, the first: " << jobs.front();
}

// forget_here from the panel's page, which then leaves for the globe host while the sign-out
// waits for the device lock: the sign-out happens, but the globe page that never asked keeps its
// cookies and its window.
TEST_F(SigninE2e, ForgetHereLeft) {
  seed_record();
  route_good_service(*server_);
  // No hand-off at start: the main window opens the panel itself.
  server_->route("POST", "/api/auth/refresh", Response::json({{"error", "down"}}, 503));
  start();
  const Load panel = next_load();
  ASSERT_TRUE(
      app_->wait_for_line(exact("[velto-signin] start: own sign-in (offline)"), 5s, Stream::err));
  auto lock = signin::acquire_device_lock(dir_, 5s);
  ASSERT_TRUE(lock);
  const std::string globe =
      "https://" + std::string(velto::settings::GLOBE_HOST) + "/app/ko-sketch?away=1";
  EXPECT_TRUE(
      eval(panel.ch,
           "window.__WEBSHELL__.core.invoke('velto_signin_forget_here', {}).catch(function () {}), "
           "setTimeout(function () { location.href = " +
               json(globe).dump() + "; }, 50), null")
          .value("ok", false));
  const Load away = next_load();
  EXPECT_EQ(away.href, globe);
  lock.value().release();
  EXPECT_TRUE(app_->wait_for_line(exact("[velto-signin] forget: record removed"), 10s, Stream::err))
      << app_->describe();
  EXPECT_FALSE(stored());
  // Answered by the same page, through the UI thread, after the sign-out's window step.
  EXPECT_TRUE(invoke(away.ch, "shell:app.version").value("ok", false));
  const json cookie = eval(away.ch, "document.cookie");
  EXPECT_NE(cookie.value("value", "").find("panel=set-by-page"), std::string::npos) << cookie.dump();
  EXPECT_EQ(count_lines("[velto-signin] forget: this app clears its cookies now"), 0);
}

// 2,000 sign-outs that a page sends without waiting, each of which waits for the device lock
// that the test holds: the program keeps a bounded number of threads, answers the page
// meanwhile, answers every call once after the lock is free, and ends its idle threads.
TEST_F(SigninE2e, Flood) {
  route_good_service(*server_);
  // No keyring for the program: each job takes the lock and fails at once ("no-vault"), so the
  // flood drains in seconds and writes no marker.
  start({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velto-no-bus"}});
  const Load page = next_load();
  const pid_t pid = app_->pid();
  const long threads_before = proc_status(pid, "Threads");
  const long rss_before = proc_status(pid, "VmRSS");
  ASSERT_GT(threads_before, 0);

  auto lock = signin::acquire_device_lock(dir_, 5s);
  ASSERT_TRUE(lock);
  constexpr int kCalls = 2000;
  EXPECT_EQ(outcome(eval(page.ch, R"((function () {
    var n = )" + std::to_string(kCalls) +
                                      R"(, settled = 0, answers = {};
    function count(key) {
      answers[key] = (answers[key] || 0) + 1;
      if (++settled === n)
        fetch(location.origin + '/__report', {method: 'POST', body: JSON.stringify({kind: 'flood-done', settled: settled, answers: answers})});
    }
    for (var i = 0; i < n; i++)
      window.__WEBSHELL__.core.invoke('velto_signin_forget', {}).then(function (v) { count('ok:' + v); },
                                                                     function (e) { count('err:' + e); });
    return n;
  })())")),
            ok(kCalls));
  long peak = 0;
  auto sample = [&] { peak = std::max(peak, proc_status(pid, "Threads")); };
  // Sent after the flood: answered while every sign-out still waits.
  EXPECT_TRUE(invoke(page.ch, "shell:app.version").value("ok", false))
      << "the page got no answer meanwhile";
  for (int i = 0; i < 50; ++i) {
    sample();
    std::this_thread::sleep_for(10ms);
  }
  lock.value().release();
  std::optional<Report> done;
  wait_until(
      [&] {
        sample();
        for (const Report& r : server_->reports())
          if (r.data.value("kind", "") == "flood-done") done = r;
        return done.has_value();
      },
      120s);
  ASSERT_TRUE(done) << "not every call was answered\n" << app_->describe();
  EXPECT_EQ(done->data.value("settled", 0), kCalls);
  int answered = 0;
  for (auto& [answer, n] : done->data["answers"].items()) {
    EXPECT_TRUE(answer == "err:no-vault" || answer == "err:busy") << answer;
    answered += n.get<int>();
  }
  EXPECT_EQ(answered, kCalls);
  // The command workers, the blocking pool's bound, and room for the engine's own threads.
  const long bound = threads_before + static_cast<long>(std::thread::hardware_concurrency()) + 64 + 16;
  EXPECT_LE(peak, bound) << "threads before: " << threads_before;
  EXPECT_TRUE(wait_until([&] { return proc_status(pid, "Threads") <= threads_before + 2; }, 60s))
      << "idle threads stay: " << proc_status(pid, "Threads") << " of " << threads_before << " before";
  const long rss_after = proc_status(pid, "VmRSS");
  EXPECT_LE(rss_after, rss_before + 64 * 1024)
      << "VmRSS " << rss_before << " kB before, " << rss_after << " after";
  std::printf("threads: %ld before, %ld at the peak; VmRSS: %ld kB before, %ld kB after\n",
              threads_before, peak, rss_before, rss_after);
}

}  // namespace
}  // namespace velto::test
