#include "context/app_scheme.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velto {
namespace {

struct LookupCase {
  std::string_view uri;
  std::string_view served;  // the key whose bytes are expected
};

TEST(AppScheme, FindsTheKeyOfEachRequest) {
  const LookupCase cases[] = {
      {"app://localhost/index.html", "/index.html"},
      {"app://localhost/splash.html", "/splash.html"},
      {"app://localhost/icon.png", "/icon.png"},
      {"app://localhost/vazirmatn.woff2", "/vazirmatn.woff2"},
      // ".html" and "/index.html" are tried after the path itself
      {"app://localhost/splash", "/splash.html"},
      {"app://localhost/index", "/index.html"},
      // empty paths and unknown names get the placeholder page
      {"app://localhost/", "/index.html"},
      {"app://localhost", "/index.html"},
      {"app://localhost/nothing", "/index.html"},
      {"app://localhost/ICON.PNG", "/index.html"},
      {"app://localhost/Splash.html", "/index.html"},
      // query and fragment are cut at the first "?" or "#"
      {"app://localhost/splash.html?lang=en", "/splash.html"},
      {"app://localhost/splash.html#top", "/splash.html"},
      {"app://localhost/splash?a=1#b?c", "/splash.html"},
      {"app://localhost/icon.png#x?y", "/icon.png"},
      {"app://localhost/?splash.html", "/index.html"},
      // one trailing "/" goes, not two
      {"app://localhost/splash.html/", "/splash.html"},
      {"app://localhost/splash/", "/splash.html"},
      {"app://localhost/splash.html//", "/index.html"},
      // percent-decoding happens after the cut
      {"app://localhost/spl%61sh.html", "/splash.html"},
      {"app://localhost/%73plash", "/splash.html"},
      {"app://localhost/icon%2Epng", "/icon.png"},
      {"app://localhost/icon.png%3Fx", "/index.html"},
      {"app://localhost/splash%2F", "/index.html"},
      {"app://localhost/spl%FFash.html", "/index.html"},
      // the scheme name in any case, any host
      {"APP://localhost/splash.html", "/splash.html"},
      {"app://other/splash.html", "/splash.html"},
  };
  const AssetTable table = embedded_asset_table();
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.uri));
    auto answer = serve_app_asset(table, c.uri);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, read_embedded_asset(table, c.served));
    EXPECT_EQ(answer->content_type, asset_content_type(c.served));
  }
}

TEST(AppScheme, ContentTypeFollowsTheKey) {
  EXPECT_EQ(asset_content_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(asset_content_type("/splash.html"), "text/html; charset=utf-8");
  EXPECT_EQ(asset_content_type("/icon.png"), "image/png");
  EXPECT_EQ(asset_content_type("/vazirmatn.woff2"), "font/woff2");
  EXPECT_EQ(asset_content_type("/data.bin"), "application/octet-stream");
}

TEST(AppScheme, RequestPath) {
  const std::string_view fffd = "\xEF\xBF\xBD";
  const std::pair<std::string_view, std::string> cases[] = {
      {"app://localhost/splash.html", "/splash.html"},
      {"app://localhost/a/b/", "/a/b"},
      {"app://localhost/", ""},
      {"app://localhost", ""},
      {"app://localhost?x=/y", ""},
      {"app://localhost/a%20b", "/a b"},
      {"app://localhost/%E2%82%AC", "/\xE2\x82\xAC"},  // well-formed UTF-8 stays
      {"app://localhost/%zz%4", "/%zz%4"},  // not an escape
      {"app://localhost/a%FFb", "/a" + std::string(fffd) + "b"},
      {"app://localhost/%E2%82", "/" + std::string(fffd)},  // cut short: one replacement
      {"app://localhost/%C0%AF", "/" + std::string(fffd) + std::string(fffd)},
      {"app://localhost/%ED%A0%80",  // a surrogate's encoding
       "/" + std::string(fffd) + std::string(fffd) + std::string(fffd)},
      {"app://localhost/%F4%90%80%80x",  // above U+10FFFF
       "/" + std::string(fffd) + std::string(fffd) + std::string(fffd) + std::string(fffd) + "x"},
      {"app://localhost/%E2%82A", "/" + std::string(fffd) + "A"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(app_asset_path(uri), path) << uri;
}

TEST(AppScheme, NothingWhenTheTableLacksThePlaceholder) {
  const AssetTable empty;
  EXPECT_FALSE(serve_app_asset(empty, "app://localhost/splash.html").has_value());
}

}  // namespace
}  // namespace velto
