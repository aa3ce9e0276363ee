#include <gtest/gtest.h>

#include "main/panel_url.h"
#include "main/splash.h"
#include "velto/build_settings.h"

namespace {

TEST(Splash, LogLine) {
  EXPECT_EQ(velto::splash_log_line(1500, true), "splash: closed after 1500 ms (page ready)\n");
  EXPECT_EQ(velto::splash_log_line(30000, false), "splash: closed after 30000 ms (timeout)\n");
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
