// The watch's reaction on a real window, in a small shell of the test's own: the start address
// loads as a new document, without the cookies of the page it replaces, also when it differs from
// that page only in its fragment (where a plain navigation would only scroll).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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

// Reports each new document with the cookies it found, then sets one of its own.
const char* const kPage = R"HTML(<!doctype html><title>page</title><script>
  var seen = document.cookie;
  document.cookie = 'session=signed-in; path=/; max-age=3600; Secure';
  fetch(location.origin + '/__report', {method: 'POST',
        body: JSON.stringify({kind: 'loaded', href: location.href, cookie: seen})});
</script>page)HTML";

struct ReloadCase {
  const char* name;
  std::string page;  // the window's page when the sign-out is seen
  std::string start;  // the start address
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

class StartReload : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(StartReload, NewDocumentWithoutCookies) {
  if (!display_available() || !window_manager_running()) GTEST_SKIP() << "no test desktop";
  const ReloadCase& c = GetParam();
  FakePlatform server(test_cert_file(), test_key_file());
  server.route("GET", "/start", Response::html(kPage));
  server.route("GET", "/other", Response::html(kPage));
  const std::string base = "https://localhost:" + std::to_string(server.port());
  const std::string dir = e2e_dir() + "/signin";
  fs::create_directories(dir);
  // Set before the shell runs, because check_signed_out_elsewhere below is given no folder, and
  // the marker is written under this one.
  setenv("VELTO_SIGNIN_DIR", dir.c_str(), 1);

  // The n-th new document's report (from 1).
  auto loaded = [&](std::size_t n) -> std::optional<Report> {
    std::optional<Report> found;
    (void)wait_until(
        [&] {
          // The count restarts on each poll because reports() is walked from its beginning again.
          // With n = 2, the first "loaded" report raises seen to 1 and the next one matches;
          // reports of another kind do not count.
          std::size_t seen = 0;
          for (const Report& r : server.reports()) {
            if (r.data.value("kind", "") == "loaded" && ++seen == n) found = r;
          }
          return found.has_value();
        },
        30s);
    return found;
  };
  std::optional<Report> first, second;
  bool handed = false;
  // Stays "?" when /start was never requested, so that the final check can tell this from a
  // request without cookies, which gives an empty string.
  std::string last_page_cookie = "?";

  webshell::ShellBuilder b;
  b.config.product_name = "signin-reload-test";
  b.config.version = "1.0.0";
  b.config.identifier = "io.velto.signin-reload-test";
  b.access = std::make_shared<webshell::AccessControl>();
  b.assets = [](std::string_view) -> std::optional<webshell::AssetResponse> { return std::nullopt; };
  b.extra_ca_file = test_cert_file();
  b.invoke_handler = [](webshell::InvokeRequest) { return false; };
  b.setup = [&](const webshell::App& app) -> webshell::Status {
    auto main_d = webshell::new_window_description("main", base + c.page, true);
    main_d.visible = false;
    auto main = webshell::build_window(app, main_d);
    if (!main) return main.error();
    // The waiting happens on a thread of its own so that setup can return and the window can load.
    // app and main are copied because they end with setup; the results are references to the
    // test's locals, written before the exit request and read after run_shell returns. The exit is
    // requested even when the first page never reports, or run_shell would go on.
    std::thread([&, app, main = *main] {
      first = loaded(1);
      if (first) {
        // Written only once the first page has reported, so the sign-out falls while that page is
        // showing. The temporary stream closes at the end of this statement, which puts the marker
        // on disk before the check reads it.
        std::ofstream(dir + "/signed-out-at") << signin::now_millis() << "\n";
        handed = signin::check_signed_out_elsewhere(main, base + c.start);
        second = loaded(2);
        const auto pages = server.requests("GET", "/start");
        // The last request counts: when the first page is /start too, the list also holds that
        // page's own request.
        if (!pages.empty()) last_page_cookie = pages.back().header("Cookie").value_or("");
      }
      (void)webshell::request_exit(app, 0);
    }).detach();
    return {};
  };
  EXPECT_EQ(webshell::run_shell(std::move(b)), 0);

  ASSERT_TRUE(first) << "the first page never loaded";
  EXPECT_EQ(first->data.value("href", ""), base + c.page);
  EXPECT_TRUE(handed);
  ASSERT_TRUE(second) << "the start address did not load as a new document";
  EXPECT_EQ(second->data.value("href", ""), base + c.start);
  EXPECT_EQ(second->data.value("cookie", "?"), "") << "the page kept its cookies";
  EXPECT_EQ(last_page_cookie, "") << "the start address was asked for with the old cookies";
}

// A fragment is not sent to the server, so in the last three cases both loads request plain
// /start, and only a second report shows that a new document was loaded.
INSTANTIATE_TEST_SUITE_P(Watch, StartReload,
                         ::testing::Values(ReloadCase{"another_page", "/other", "/start#wall"},
                                           ReloadCase{"other_fragment", "/start#deep", "/start#wall"},
                                           ReloadCase{"no_fragment_yet", "/start", "/start#wall"},
                                           ReloadCase{"same_address", "/start#wall", "/start#wall"}),
                         [](const ::testing::TestParamInfo<ReloadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velto::test
