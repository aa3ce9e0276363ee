#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "main/own_page.h"
#include "main/panel_url.h"
#include "main/splash.h"
#include "velto/build_settings.h"

namespace {

TEST(Splash, LogLine) {
  EXPECT_EQ(velto::splash_log_line(1500, true), "splash: closed after 1500 ms (page ready)\n");
  EXPECT_EQ(velto::splash_log_line(30000, false), "splash: closed after 30000 ms (timeout)\n");
}

// The watchdog's decision on a clock that moves only when it sleeps: never before the first
// wait, at the first look after the page is ready, at the latest after the whole give-up time.
TEST(Splash, WatchdogClosesAtTheRightLook) {
  using namespace std::chrono_literals;
  struct Case {
    std::optional<std::chrono::milliseconds> ready_at;  // none: the page never says it is ready
    std::int64_t elapsed_ms;
    bool page_ready;
  };
  const std::vector<Case> cases = {
      {0ms, 1500, true},       {1500ms, 1500, true},         {1501ms, 1600, true},
      {1600ms, 1600, true},    {12345ms, 12400, true},       {29901ms, 30000, true},
      {30001ms, 30000, false}, {std::nullopt, 30000, false},
  };
  for (const auto& c : cases) {
    std::atomic<std::uint8_t> ready{0};
    std::chrono::steady_clock::time_point now{};
    std::int64_t sleeps = 0;
    velto::SplashTiming timing;
    timing.now = [&] { return now; };
    timing.sleep = [&](std::chrono::milliseconds d) {
      ++sleeps;
      now += d;
      if (c.ready_at && now.time_since_epoch() >= *c.ready_at) ready = 1;
    };
    const auto closed = velto::wait_for_splash_close(ready, timing);
    const std::string what = c.ready_at ? std::to_string(c.ready_at->count()) : "never";
    EXPECT_EQ(closed.elapsed_ms, c.elapsed_ms) << what;
    EXPECT_EQ(closed.page_ready, c.page_ready) << what;
    EXPECT_EQ(sleeps, 1 + (c.elapsed_ms - 1500) / 100) << what << ": one sleep a look";
  }
}

TEST(Splash, OwnPageRule) {
  const std::string host = velto::settings::PLATFORM_HOST;
  const std::string bare = host.substr(0, host.find(':'));
  struct Case {
    std::string label, address;
    bool own;
  };
  const std::vector<Case> cases = {
      {"main", velto::PANEL_URL(), true},
      {"main", "https://" + host + "/api/sso/session?ticket=x#frag", true},
      {"main", "https://" + bare + ":1/other", true},
      {"main", "https://" + host + "/", true},
      {"main", "http://" + host + "/app/ko-sketch", false},
      {"main", "https://other.example/app/ko-sketch", false},
      {"main", "https://sub." + bare + "/", false},
      {"main", "app://localhost/index.html", false},
      {"main", "", false},
      {"Main", velto::PANEL_URL(), false},
      {"velto-battle-1", velto::PANEL_URL(), false},
      {"splash", velto::PANEL_URL(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velto::is_own_page_address(c.label, c.address), c.own) << c.label << " " << c.address;
  }
}

}  // namespace
