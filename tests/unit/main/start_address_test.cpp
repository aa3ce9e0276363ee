#include <gtest/gtest.h>

#include <cstdlib>

#include "main/panel_url.h"
#include "main/start_address.h"
#include "velto/build_settings.h"

namespace {

using velto::choose_start_address;
using velto::PANEL_URL;

std::string host() { return velto::settings::PLATFORM_HOST; }
// The host without a port, as a test build carries one.
std::string bare_host() { return host().substr(0, host().find(':')); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Case {
  std::vector<std::string> args;
  bool accepted;  // true: the first argument is the start address, as given
};

TEST(ChooseStartAddress, Table) {
  const std::string other_path = "https://" + host() + "/app/other?x=1#f";
  const std::vector<Case> cases = {
      {{"prog"}, false},
      {{"prog", ""}, false},
      {{"prog", other_path}, true},
      {{"prog", "HTTPS://" + upper(host()) + "/App"}, true},
      {{"prog", "http://" + host() + "/app/ko-sketch"}, false},
      {{"prog", "https://evil" + bare_host() + "/"}, false},
      {{"prog", "https://" + bare_host() + ".evil.test/"}, false},
      {{"prog", "https://" + bare_host() + ":9999/x"}, true},
      {{"prog", "https://user:pw@" + host() + "/x"}, true},
      {{"prog", "  https://" + host() + "/x  "}, true},
      {{"prog", "not a url"}, false},
      {{"prog", "/app/ko-sketch"}, false},
      {{"prog", "app://localhost/index.html"}, false},
      {{"prog", "junk", "https://" + host() + "/x"}, false},
      {{"prog", std::string("https://") + host() + "/\xff\xfe"}, false},
  };
  for (const auto& c : cases) {
    const std::string got = choose_start_address(c.args);
    const std::string want = c.accepted ? c.args[1] : PANEL_URL();
    EXPECT_EQ(got, want) << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

TEST(ChooseStartAddress, PanelUrlShape) {
  EXPECT_EQ(PANEL_URL(), "https://" + host() + "/app/ko-sketch?standalone=1&sv=1.1.0.10");
}

TEST(WebkitEnvDefaults, SetsOnlyUnsetVariables) {
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "", 1);
  unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  velto::apply_webkit_env_defaults();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  velto::apply_webkit_env_defaults();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
}

}  // namespace
