// The installer commands through the real program, its page bridge and its event delivery,
// against the fake platform. Test pages run the steps that the test hands them one by one
// (GET /__step?ch=<channel>&n=<n>) and post each outcome to /__report.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "driven_page.h"
#include "e2e_env.h"
#include "fake_platform.h"
#include "file_io.h"
#include "process.h"
#include "program_test.h"
#include "x11_windows.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// `window.__progress` collects the update progress payloads once `listenProgress()` ran.
constexpr const char* PROGRESS_SCRIPT = R"JS(  window.__progress = [];
  window.listenProgress = function () {
    return window.__WEBSHELL__.event.listen('velto://update-progress', function (e) {
      window.__progress.push(JSON.stringify(e.payload));
    }).then(function () { return true; });
  };)JS";

std::string stepper_page() { return driven_page({.poll_ms = 50, .script = PROGRESS_SCRIPT}); }

std::string b64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(raw.data()),
                                static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

int mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A stand-in installer: writes its arguments into `marker`.
std::string marker_script(const std::string& marker) {
  return "#!/bin/sh\necho \"ran $*\" > '" + marker + "'\necho noise\n";
}

json ok(const json& value) { return {{"ok", true}, {"value", value}}; }
json err(const std::string& text) { return {{"ok", false}, {"error", text}}; }
// The outcome of a step without its bookkeeping.
json outcome(const json& r) {
  if (r.contains("timeout")) return r;
  if (r.value("ok", false)) return ok(r["value"]);
  return err(r.value("error", ""));
}

class Installers : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    serve_panel(stepper_page(), {"extra"});
  }

  void start(Env extra = {}) {
    LaunchOptions o;
    o.env = program_env("app");
    tmp_ = *o.env["TMPDIR"];
    home_ = *o.env["HOME"];
    for (auto& [k, v] : extra) o.env[k] = v;
    app_ = std::make_unique<Process>(program_path(), o);
    ASSERT_TRUE(wait_loaded("main")) << app_->describe();
  }

  bool wait_loaded(const std::string& ch) { return pages_->wait_loaded(ch, 30s); }

  json step(const std::string& ch, const json& what, std::chrono::milliseconds timeout = 20s) {
    auto r = pages_->run(ch, what, timeout);
    if (!r) return json{{"timeout", true}};
    last_report_at_ = r->at;
    return r->data;
  }
  json invoke(const std::string& cmd, const json& args = json::object(),
              const std::string& ch = "main") {
    return outcome(step(ch, {{"cmd", cmd}, {"args", args}}));
  }
  json eval(const std::string& script, const std::string& ch = "main") {
    return outcome(step(ch, {{"eval", script}}));
  }
  json progress_seen(const std::string& ch) {
    auto r = eval("window.__progress", ch);
    return r.value("value", json());
  }

  std::string update_file(const std::string& name) const { return tmp_ + "/velto-update/" + name; }
  std::string store_file(const std::string& name) const { return tmp_ + "/velto-torvan/" + name; }

  // Sends a whole download through begin and chunks of the given size.
  void download(const std::string& prefix, const std::string& name, const std::string& content,
                std::optional<std::uint64_t> total, std::size_t piece = 3) {
    json args = {{"filename", name}};
    args["total"] = total ? json(*total) : json(nullptr);
    ASSERT_TRUE(invoke(prefix + "_begin", args).value("ok", false));
    for (std::size_t at = 0; at < content.size(); at += piece) {
      auto r = invoke(prefix + "_chunk", {{"data", b64(content.substr(at, piece))}});
      ASSERT_EQ(r, ok(std::min(at + piece, content.size()))) << r.dump();
    }
  }

  // The program ends by itself with status 0 a little under a second after the answer.
  void expect_exit_after_install() {
    const auto answered = last_report_at_;
    auto status = app_->wait_exit(15s);
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(status) << app_->describe();
    EXPECT_TRUE(status->success()) << status->describe();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(ended - answered);
    EXPECT_GE(waited.count(), 300) << "ended too soon after the install answer";
  }

  std::chrono::steady_clock::time_point last_report_at_{};
  std::string tmp_, home_;
};

// --- self-update --------------------------------------------------------------------------------

TEST_F(Installers, UpdateProgressReachesOnlyListeningPagesThenXdgOpenAndExit) {
  start();
  ASSERT_EQ(eval("listenProgress()"), ok(true));
  auto opened = invoke("velto_open_window", {{"url", platform_url("/app/ko-sketch/extra?ch=second")},
                                             {"label", "velto-battle-2"},
                                             {"title", "Second"}});
  ASSERT_EQ(opened, ok(nullptr));
  ASSERT_TRUE(wait_loaded("second"));

  download("velto_update", "pkg.deb", "ABCDEF", 6);
  EXPECT_EQ(progress_seen("main"), json::array({R"({"received":3,"total":6,"percent":50})",
                                                R"({"received":6,"total":6,"percent":100})"}));
  EXPECT_EQ(progress_seen("second"), json::array());
  // Once it listens, the second page gets the events too: an empty chunk still reports.
  ASSERT_EQ(eval("listenProgress()", "second"), ok(true));
  ASSERT_EQ(invoke("velto_update_chunk", {{"data", ""}}), ok(6));
  EXPECT_EQ(progress_seen("second"), json::array({R"({"received":6,"total":6,"percent":100})"}));

  auto r = invoke("velto_update_install");
  ASSERT_EQ(r, ok(update_file("pkg.deb"))) << r.dump();
  expect_exit_after_install();
  const auto calls = recorded_calls("xdg-open");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::vector<std::string>{update_file("pkg.deb")});
  EXPECT_EQ(read_file(update_file("pkg.deb")), "ABCDEF");  // the update file stays
}

TEST_F(Installers, UpdateWindowsInstallerNeedsItsExecuteBitAndRunsWithFlags) {
  start();
  const std::string marker = tmp_ + "/installer-ran";
  download("velto_update", "Setup.EXE", marker_script(marker), std::nullopt, 16);
  auto failed = invoke("velto_update_install");
  EXPECT_EQ(failed, err("Failed to start installer: Permission denied (os error 13)"));
  // The shell stays up, and the same download can be tried again.
  ASSERT_TRUE(invoke("velto_torvan_installed").value("ok", false));
  ASSERT_EQ(::chmod(update_file("Setup.EXE").c_str(), 0755), 0);
  ASSERT_EQ(invoke("velto_update_install"), ok(update_file("Setup.EXE")));
  expect_exit_after_install();
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 10s));
  EXPECT_EQ(read_file(marker), "ran /S /UPDATE /R\n");
}

TEST_F(Installers, UpdateAppImageBecomesExecutableAndRunsWithoutArguments) {
  start();
  const std::string marker = tmp_ + "/appimage-ran";
  download("velto_update", "Velto.AppImage", marker_script(marker), marker_script(marker).size(),
           1 << 20);
  ASSERT_EQ(invoke("velto_update_install"), ok(update_file("Velto.AppImage")));
  EXPECT_EQ(mode_of(update_file("Velto.AppImage")), 0755);
  expect_exit_after_install();
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 10s));
  EXPECT_EQ(read_file(marker), "ran \n");
}

TEST_F(Installers, UpdateRefusalsLeaveTheShellRunning) {
  start();
  EXPECT_EQ(invoke("velto_update_install"), err("no download in progress"));
  EXPECT_EQ(invoke("velto_update_chunk", {{"data", "QUJD"}}), err("no download in progress"));
  EXPECT_EQ(invoke("velto_update_chunk", {{"data", "QUJD!"}}), err("bad base64"));
  for (const json& total : {json(-1), json(1.5), json("10"), json(1e21), json(2e19)}) {
    auto r = invoke("velto_update_begin", {{"filename", "a.exe"}, {"total", total}});
    ASSERT_FALSE(r.value("ok", true)) << total.dump();
    EXPECT_EQ(r.value("error", "").rfind("invalid args `total` for command `velto_update_begin`: ", 0),
              0u)
        << r.dump();
  }
  EXPECT_FALSE(fs::exists(tmp_ + "/velto-update/a.exe"));
  EXPECT_EQ(invoke("velto_update_begin", {{"filename", "...."}}), err("bad installer name"));
  EXPECT_EQ(invoke("velto_update_begin", {{"filename", std::string(10000, 'a') + ".exe"}}),
            err("bad installer name"));
  EXPECT_EQ(invoke("velto_update_begin", {{"filename", "notes.pdf"}}),
            err("unsupported installer kind"));

  download("velto_update", "up.deb", std::string(999, 'x'), 1000, 999);
  EXPECT_EQ(invoke("velto_update_install"), err("size mismatch"));
  ASSERT_EQ(invoke("velto_update_begin", {{"filename", "empty.deb"}}), ok(update_file("empty.deb")));
  EXPECT_EQ(invoke("velto_update_install"), err("incomplete download"));

  // Deleted between chunks: never recreated.
  download("velto_update", "gone.deb", "abc", std::nullopt);
  ASSERT_TRUE(fs::remove(update_file("gone.deb")));
  EXPECT_EQ(invoke("velto_update_chunk", {{"data", "QUJD"}}),
            err("No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(update_file("gone.deb")));
  EXPECT_EQ(invoke("velto_update_install"), err("incomplete download"));
  EXPECT_TRUE(recorded_calls("xdg-open").empty());
  EXPECT_TRUE(app_->running());
}

// --- app store ----------------------------------------------------------------------------------

TEST_F(Installers, StoreAppImageInstallsListsAndLaunches) {
  start();
  const std::string apps = home_ + "/Applications";
  ASSERT_FALSE(fs::exists(apps));
  const std::string marker = tmp_ + "/launched";
  // An update download alongside, untouched by the store's commands.
  ASSERT_EQ(invoke("velto_update_begin", {{"filename", "side.exe"}}), ok(update_file("side.exe")));
  ASSERT_EQ(
      invoke("velto_torvan_begin", {{"filename", "Velto-Demo-1.2.3.AppImage"}, {"total", nullptr}}),
      ok(store_file("Velto-Demo-1.2.3.AppImage")));
  const std::string program = marker_script(marker);
  ASSERT_EQ(invoke("velto_torvan_chunk", {{"data", b64(program.substr(0, 10))}}), ok(10));
  ASSERT_EQ(invoke("velto_update_chunk", {{"data", "QUJD"}}), ok(3));
  ASSERT_EQ(invoke("velto_torvan_chunk", {{"data", b64(program.substr(10))}}), ok(program.size()));

  auto r = invoke("velto_torvan_install", {{"kind", nullptr}});
  const std::string dest = apps + "/Velto-Demo-1.2.3.AppImage";
  ASSERT_EQ(r, ok({{"exit", 0}, {"path", dest}})) << r.dump();
  EXPECT_EQ(mode_of(dest), 0755);
  EXPECT_FALSE(fs::exists(store_file("Velto-Demo-1.2.3.AppImage")));
  EXPECT_EQ(read_file(update_file("side.exe")), "ABC");

  auto listed = invoke("velto_torvan_installed");
  ASSERT_EQ(listed, ok(json::array({{{"key", "Velto-Demo-1.2.3.AppImage"},
                                     {"location", dest},
                                     {"name", "Velto-Demo-1.2.3"},
                                     {"version", "1.2.3"}}})));
  // The key order of each entry is part of the answer.
  EXPECT_EQ(eval("window.__WEBSHELL__.core.invoke('velto_torvan_installed').then("
                 "function (l) { return Object.keys(l[0]).join(','); })"),
            ok("key,location,name,version"));

  EXPECT_EQ(invoke("velto_torvan_launch", {{"path", "\"" + dest + "\""}}), ok(nullptr));
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 10s));
  EXPECT_EQ(read_file(marker), "ran \n");
  EXPECT_EQ(invoke("velto_torvan_launch", {{"path", "/usr/bin/env"}}), err("not a Velto program"));
  EXPECT_EQ(invoke("velto_torvan_launch", {{"path", apps + "/Velto-Missing.AppImage"}}),
            err("not installed"));
  EXPECT_EQ(invoke("velto_torvan_launch", {{"path", "velto-relative"}}), err("not installed"));
  EXPECT_EQ(invoke("velto_torvan_launch", json::object()),
            err("invalid args `path` for command `velto_torvan_launch`: command "
                "velto_torvan_launch missing required key path"));
}

TEST_F(Installers, StorePackageCancelAndRefusals) {
  start();
  set_stand_in_result("pkexec", 100);
  download("velto_torvan", "tool.deb", "!<arch>\n", 8, 4);
  EXPECT_EQ(invoke("velto_torvan_install", json::array()), ok({{"exit", 100}}));
  const auto calls = recorded_calls("pkexec");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"apt-get", "install", "-y", store_file("tool.deb")}));
  EXPECT_FALSE(fs::exists(store_file("tool.deb")));
  EXPECT_EQ(invoke("velto_torvan_install"), err("no download in progress"));

  download("velto_torvan", "drop.deb", "abc", std::nullopt);
  EXPECT_EQ(invoke("velto_torvan_cancel"), ok(nullptr));
  EXPECT_FALSE(fs::exists(store_file("drop.deb")));
  EXPECT_EQ(invoke("velto_torvan_cancel"), ok(nullptr));
  EXPECT_EQ(invoke("velto_torvan_install"), err("no download in progress"));

  download("velto_torvan", "setup.msi", "abc", std::nullopt);
  EXPECT_EQ(invoke("velto_torvan_install"), err("unknown package kind"));
  EXPECT_TRUE(fs::exists(store_file("setup.msi")));

  download("velto_torvan", "short.deb", "abc", 4);
  EXPECT_EQ(invoke("velto_torvan_install"), err("incomplete download"));
  EXPECT_FALSE(fs::exists(store_file("short.deb")));
  EXPECT_EQ(recorded_calls("pkexec").size(), 1u);
}

// Installer pieces of megabytes travel as large calls. A call past the program's limit for one
// call is refused before any command runs: nothing is written and the download goes on.
TEST_F(Installers, LargePiecesAndOneCallOverTheLimit) {
  start();
  std::string piece(3u << 20, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((i * 7919) >> 5);
  ASSERT_TRUE(invoke("velto_torvan_begin", {{"filename", "big.AppImage"}, {"total", nullptr}})
                  .value("ok", false));
  ASSERT_EQ(invoke("velto_torvan_chunk", {{"data", b64(piece)}}), ok(piece.size()));
  // 64 MiB + 4 characters of base64 that would decode to bytes "ABC...".
  EXPECT_EQ(eval("__WEBSHELL__.core.invoke('velto_torvan_chunk', "
                 "{data: 'QUJD'.repeat(16 * 1024 * 1024 + 1)}).then(String, String)"),
            ok("call too large: the shell takes at most 67108864 bytes"));
  EXPECT_EQ(fs::file_size(store_file("big.AppImage")), piece.size());
  ASSERT_EQ(invoke("velto_torvan_chunk", {{"data", b64(piece)}}), ok(2 * piece.size()));
  EXPECT_EQ(read_file(store_file("big.AppImage")), piece + piece);
  EXPECT_EQ(invoke("velto_torvan_cancel"), ok(nullptr));
}

TEST_F(Installers, StoreWithoutHome) {
  start({{"HOME", std::nullopt}});
  download("velto_torvan", "a.AppImage", "abc", std::nullopt);
  EXPECT_EQ(invoke("velto_torvan_install"), err("no home"));
  EXPECT_TRUE(fs::exists(store_file("a.AppImage")));
  EXPECT_EQ(invoke("velto_torvan_installed"), ok(json::array()));
}

// --- remote desktop -----------------------------------------------------------------------------

TEST_F(Installers, RemoteDesktopCommandsRefuseInThisBuild) {
  start();
  for (const char* cmd : {"velto_rd_info", "velto_rd_start", "velto_rd_new_password"}) {
    EXPECT_EQ(invoke(cmd), err("not the remote-desktop app")) << cmd;
  }
  EXPECT_EQ(invoke("velto_rd_set_password", {{"password", "12345678"}}),
            err("not the remote-desktop app"));
  EXPECT_EQ(invoke("velto_rd_set_password", json::object()),
            err("invalid args `password` for command `velto_rd_set_password`: command "
                "velto_rd_set_password missing required key password"));
  EXPECT_TRUE(recorded_calls("systemctl").empty());
  EXPECT_TRUE(recorded_calls("pkexec").empty());
}

}  // namespace
}  // namespace velto::test
