// The main window's permission policy, as its pages see it: location is granted on the start
// address's host, notifications never, and nothing on another host.
#include "startup_fixture.h"

namespace velto::test {
namespace {

TEST_F(StartupTest, LocationOnTheStartHostOnlyAndNotificationsNever) {
  serve_panel("permissions.html");
  auto p = start({}, {{"LANG", "C.UTF-8"}});

  const std::string start_host = platform_host();
  const std::string other_host = "localhost:" + std::to_string(test_port());
  auto outcome = [&](const std::string& host, const std::string& name) {
    auto r = platform.wait_for_report(
        [&](const Report& r) {
          return r.data.value("kind", "") == "permission" && r.data.value("host", "") == host &&
                 r.data.value("name", "") == name;
        },
        kStartTimeout);
    return r ? r->data : nlohmann::json();
  };

  // Granted: the request goes through to the location service (a test machine has none, so
  // it fails there rather than with PERMISSION_DENIED).
  auto here = outcome(start_host, "geolocation");
  ASSERT_FALSE(here.is_null()) << p->describe();
  EXPECT_TRUE(here["outcome"] == "position" || (here["outcome"] == "error" && here["code"] != 1))
      << "refused on the start host: " << here.dump();
  EXPECT_EQ(outcome(start_host, "notification")["outcome"], "denied");

  // The page then moves the main window to another host, where everything is refused.
  auto there = outcome(other_host, "geolocation");
  ASSERT_FALSE(there.is_null()) << p->describe();
  EXPECT_EQ(there["outcome"], "error") << there.dump();
  EXPECT_EQ(there["code"], 1) << "PERMISSION_DENIED on another host: " << there.dump();
  EXPECT_EQ(outcome(other_host, "notification")["outcome"], "denied");
  EXPECT_TRUE(p->running()) << p->describe();
}

}  // namespace
}  // namespace velto::test
