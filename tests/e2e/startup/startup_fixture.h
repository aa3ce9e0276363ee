// What the start-up tests share: the fake platform on the test build's port serving the test
// pages, and starting the real program against it with a chosen command line and locale.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e_env.h"
#include "fake_platform.h"
#include "process.h"
#include "x11_windows.h"

namespace velto::test {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::optional<std::string>>;

inline const std::string kEnglishTitle = "Mirelo Sketchpad";
inline const std::string kPersianTitle = "میرلو";

// Generous: a loaded machine may take a while to start the web engine.
inline constexpr auto kStartTimeout = 30s;

inline std::string pages_dir() { return std::string(VELTO_TEST_SOURCE_DIR) + "/pages"; }

class StartupTest : public ::testing::Test {
 protected:
  FakePlatform platform{test_cert_file(),
                        test_key_file(),
                        {.port = test_port(), .log_file = e2e_dir() + "/platform.jsonl"}};

  void SetUp() override {
    platform.serve_folder("/pages/", pages_dir());
    serve_panel("panel.html");
  }

  // The page the panel path (any query) and the paths below it answer with.
  void serve_panel(const std::string& page) {
    platform.route("GET", "/app/ko-sketch", Response::from_file(pages_dir() + "/" + page));
    platform.route("GET", "/app/ko-sketch/deep", Response::from_file(pages_dir() + "/" + page));
  }

  // The test panel calls velto_app_ready once this answers 200.
  void release_ready() { platform.route("GET", "/release", {.status = 200}); }

  // Starts the program with a fresh home and no locale variables but those in `env`. The
  // shared sign-in is off unless `env` says otherwise: start-up alone is under test here.
  std::unique_ptr<Process> start(std::vector<std::string> args = {}, Env env = {}) {
    Env all = fresh_home_env("program");
    all["VELTO_SHARED_SIGNIN"] = "0";
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG",
                            "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
      all[var] = std::nullopt;
    for (auto& [k, v] : env) all[k] = v;
    return std::make_unique<Process>(program_path(),
                                     LaunchOptions{.args = std::move(args), .env = std::move(all)});
  }

  std::optional<Report> wait_report(const std::string& kind,
                                    std::chrono::milliseconds timeout = kStartTimeout) {
    return platform.wait_for_report(kind, timeout);
  }

 public:
  // The one viewable window of the program that matches, once the window manager has
  // settled its state.
  static std::optional<WindowInfo> wait_window(const Process& p,
                                               const std::function<bool(const WindowInfo&)>& match,
                                               std::chrono::milliseconds timeout = kStartTimeout) {
    std::optional<WindowInfo> found;
    wait_until(
        [&] {
          for (auto& w : viewable_windows_of_pid(p.pid()))
            if (match(w)) {
              found = w;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }

  static bool is_splash(const WindowInfo& w) { return w.width == 640 && w.height == 400; }
  static bool is_main(const WindowInfo& w) { return w.has_state("MAXIMIZED_VERT"); }

  // Lines on standard error that start-up wrote itself: the toolkit's own log messages
  // (GLib's "(name:pid): Domain-LEVEL **: ..." and their continuation lines) and the shared
  // sign-in's lines are left out.
  static std::vector<std::string> own_error_lines(const Process& p) {
    static const std::regex others(
        R"(^(\(.*:\d+\): [\w-]+-(WARNING|CRITICAL|DEBUG|INFO|MESSAGE) \*\*|\*\* \(|\t| *$|\[velto-signin\] ))");
    std::vector<std::string> out;
    for (const auto& l : p.lines(Stream::err))
      if (!std::regex_search(l.text, others)) out.push_back(l.text);
    return out;
  }
};

inline std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

}  // namespace velto::test
