// The main window's focus reaction of the signed-out-elsewhere watch, in a small shell of the
// test's own with real windows: the main window is made hidden (its web view starts offscreen)
// and shown later, like the program's; its watcher thread would look only once an hour, so what
// happens here is the focus handler's doing.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "e2e_env.h"
#include "fake_platform.h"
#include "process.h"
#include "signin/signed_out_watch.h"
#include "velto/signin/record.h"
#include "webshell/shell.h"
#include "x11_windows.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kLine =
    "[velto-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

// Whether the window that holds the web view is the active (focused) one; asked on the UI thread.
bool is_active(const webshell::Window& w) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto result = answer->get_future();
  if (!webshell::run_with_webview(w, [answer](WebKitWebView* view) {
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        answer->set_value(GTK_IS_WINDOW(top) && gtk_window_is_active(GTK_WINDOW(top)));
      })) {
    return false;
  }
  return result.wait_for(5s) == std::future_status::ready && result.get();
}

bool take_focus(const webshell::Window& w) {
  (void)webshell::focus_window(w);
  return wait_until([&] { return is_active(w); }, 10s, 100ms);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Focus, GainLooksAtOnce) {
  if (!display_available() || !window_manager_running()) GTEST_SKIP() << "no test desktop";
  FakePlatform server(test_cert_file(), test_key_file());
  server.route("GET", "/first", Response::html("<!doctype html><title>first</title>first"));
  server.route("GET", "/other", Response::html("<!doctype html><title>other</title>other"));
  server.route("GET", "/start", Response::html("<!doctype html><title>start</title>start"));
  const std::string base = "https://localhost:" + std::to_string(server.port());
  const std::string start_address = base + "/start";
  const std::string dir = e2e_dir() + "/signin";
  fs::create_directories(dir);
  setenv("VELTO_SIGNIN_DIR", dir.c_str(), 1);

  // The log line goes to standard error: keep it in a file for the length of the shell.
  const std::string err_file = e2e_dir() + "/stderr.txt";
  std::fflush(stderr);
  const int saved_err = ::dup(STDERR_FILENO);
  const int err_fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(err_fd, STDERR_FILENO);
  ::close(err_fd);

  std::int64_t marker = 0;
  std::size_t start_loads_after_focus = 0, start_loads_at_end = 0;
  std::int64_t seen_before_focus = -1, seen_after_focus = -1;
  bool focused_main = false, focused_other = false, refocused = false;

  webshell::ShellBuilder b;
  b.config.product_name = "signin-focus-test";
  b.config.version = "1.0.0";
  b.config.identifier = "io.velto.signin-focus-test";
  b.access = std::make_shared<webshell::AccessControl>();
  b.assets = [](std::string_view) -> std::optional<webshell::AssetResponse> { return std::nullopt; };
  b.extra_ca_file = test_cert_file();
  b.invoke_handler = [](webshell::InvokeRequest) { return false; };
  b.setup = [&](const webshell::App& app) -> webshell::Status {
    auto main_d = webshell::new_window_description("main", base + "/first", true);
    main_d.visible = false;
    main_d.maximized = true;
    auto main = webshell::build_window(app, main_d);
    if (!main) return main.error();
    auto other =
        webshell::build_window(app, webshell::new_window_description("other", base + "/other", true));
    if (!other) return other.error();
    signin::register_signed_out_watch(*main, start_address, std::chrono::hours(1));

    std::thread([&, app, main = *main, other = *other] {
      (void)webshell::show_window(main);
      focused_main = take_focus(main);  // the first gain: nothing new in the folder
      focused_other = take_focus(other);
      marker = signin::now_millis();
      std::ofstream(dir + "/signed-out-at") << marker << "\n";
      std::this_thread::sleep_for(500ms);
      seen_before_focus = signin::LAST_SIGNED_OUT_AT.load();

      refocused = take_focus(main);
      (void)server.wait_for_request("GET", "/start", 10s);
      seen_after_focus = signin::LAST_SIGNED_OUT_AT.load();
      start_loads_after_focus = server.requests("GET", "/start").size();

      // Another gain with the same marker does nothing.
      (void)take_focus(other);
      (void)take_focus(main);
      std::this_thread::sleep_for(500ms);
      start_loads_at_end = server.requests("GET", "/start").size();
      (void)webshell::request_exit(app, 0);
    }).detach();
    return {};
  };
  const int status = webshell::run_shell(std::move(b));

  std::fflush(stderr);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_err);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(focused_main && focused_other && refocused) << "the window manager did not move the focus";
  EXPECT_EQ(seen_before_focus, 0) << "nothing looks before the focus changes";
  EXPECT_EQ(seen_after_focus, marker);
  EXPECT_EQ(start_loads_after_focus, 1u) << "the gain of the focus sent the window to the start address";
  EXPECT_EQ(start_loads_at_end, 1u);
  const std::string err = file_text(err_file);
  std::size_t lines = 0;
  for (auto at = err.find(kLine); at != std::string::npos; at = err.find(kLine, at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << err;
}

}  // namespace
}  // namespace velto::test
