#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/panel_url.h"
#include "main/setup.h"
#include "velto/build_settings.h"

namespace {

// What the main window loads first, and again after its web process has died.
TEST(MainWindow, ReloadsTheStartAddressNeverAHandOff) {
  const std::string host = velto::settings::PLATFORM_HOST;
  const std::string handoff = "https://" + host + "/api/sso/session?ticket=once&next=%2Fapp";
  struct Case {
    std::string page_address, start_address;
    std::string page, reload;  // reload empty: the first page again
  };
  const std::vector<Case> cases = {
      {velto::PANEL_URL(), velto::PANEL_URL(), velto::PANEL_URL(), ""},
      {handoff, velto::PANEL_URL(), handoff, velto::PANEL_URL()},
      // The start address as given, loaded again in its parsed form.
      {handoff, "HTTPS://" + host + "/app/other?x=1", handoff, "https://" + host + "/app/other?x=1"},
      {"https://" + host + "/own", "https://" + host + "/own", "https://" + host + "/own", ""},
      {" https://" + host + "/", " https://" + host + "/", "index.html", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page_address + " / " + c.start_address);
    auto d = velto::main_window_description("t", c.page_address, c.start_address, "en");
    EXPECT_EQ(d.page, c.page);
    EXPECT_EQ(d.reload_page, c.reload);
  }
}

}  // namespace
