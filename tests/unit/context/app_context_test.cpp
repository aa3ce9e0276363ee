#include "context/app_context.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "context/semver.h"
#include "test_files.h"

namespace velto {
namespace {

const AppContext& context() {
  static const AppContext ctx = app_context(embedded_asset_table());
  return ctx;
}

TEST(AppContext, Identity) {
  const AppContext& ctx = context();
  EXPECT_EQ(ctx.config.product_name, "Velto-ko-sketch");
  EXPECT_EQ(ctx.config.version, "1.1.0");
  EXPECT_EQ(ctx.config.identifier, "io.velto.desktop.ko-sketch");
  EXPECT_FALSE(ctx.config.identifier_as_application_id);
  EXPECT_TRUE(ctx.config.global_api);
  // The display name belongs to the interface language, not to the built-in record.
  EXPECT_NE(ctx.config.product_name, "Mirelo Sketchpad");
}

TEST(AppContext, PackageRecord) {
  const PackageRecord& p = context().package;
  EXPECT_EQ(p.name, "Velto-ko-sketch");
  EXPECT_EQ(p.version, (SemVer{1, 1, 0, "", ""}));
  EXPECT_EQ(p.authors, "Velto");
  EXPECT_EQ(p.description, "Velto desktop standalone \xE2\x80\x94 ko-sketch");
  EXPECT_EQ(p.description.size(), 38u);
  EXPECT_EQ(p.code_name, "velto_ko_sketch");
}

TEST(AppContext, KeepsTheConstantIconAndTable) {
  const AppContext& ctx = context();
  EXPECT_EQ(ctx.default_window_icon.data(), kDefaultWindowIcon.data());
  EXPECT_EQ(ctx.assets.entries().data(), embedded_asset_table().entries().data());
  ASSERT_NE(ctx.access.control, nullptr);
}

TEST(AppContext, ConfiguresTheShell) {
  webshell::ShellBuilder builder;
  configure_shell(context(), builder);
  EXPECT_EQ(builder.config.product_name, "Velto-ko-sketch");
  EXPECT_EQ(builder.config.version, "1.1.0");
  EXPECT_EQ(builder.config.identifier, "io.velto.desktop.ko-sketch");
  EXPECT_FALSE(builder.config.identifier_as_application_id);
  EXPECT_TRUE(builder.config.global_api);
  EXPECT_EQ(builder.config.max_call_bytes, std::size_t{64} << 20);
  EXPECT_EQ(builder.access, context().access.control);
  EXPECT_EQ(builder.default_icon_size, 32);
  EXPECT_TRUE(std::equal(builder.default_icon_rgba.begin(), builder.default_icon_rgba.end(),
                         kDefaultWindowIcon.begin(), kDefaultWindowIcon.end()));

  ASSERT_TRUE(builder.assets);
  auto splash = builder.assets("app://localhost/splash.html");
  ASSERT_TRUE(splash.has_value());
  EXPECT_EQ(splash->body, test::read_file(test::frontend_file("splash.html")));
  EXPECT_EQ(splash->content_type, "text/html; charset=utf-8");
  auto fallback = builder.assets("app://localhost/elsewhere");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->body, test::read_file(test::frontend_file("index.html")));
}

TEST(SemVer, Parses) {
  const std::pair<std::string_view, SemVer> good[] = {
      {"1.1.0", {1, 1, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0", {1, 0, 0, "0", ""}},
      {"1.0.0+build.05", {1, 0, 0, "", "build.05"}},
      {"1.0.0-rc-1+x-y", {1, 0, 0, "rc-1", "x-y"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& [text, v] : good) EXPECT_EQ(parse_semver(text), v) << text;
}

TEST(SemVer, Refuses) {
  for (std::string_view text :
       {"", "1", "1.1", "1.1.0.0", "01.1.0", "1.01.0", "1.1.00", "v1.1.0", " 1.1.0", "1.1.0 ", "1.1.0-",
        "1.1.0+", "1.1.0-01", "1.1.0-a..b", "1.1.0-a.", "1.1.0-\xC3\xA9", "1..0", "-1.0.0",
        "18446744073709551616.0.0"})
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
}

}  // namespace
}  // namespace velto
