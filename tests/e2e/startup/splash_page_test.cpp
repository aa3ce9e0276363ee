// The embedded splash page as the splash window shows it, per boot language: texts, language
// and direction, and its mark and font served by the app scheme.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "e2e_env.h"
#include "process.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

struct SplashCase {
  std::string name;
  std::string boot_lang;
  std::string locale;  // LANG, from which the browser takes its language
  std::string lang, dir, title, heading, line;
};
// Cases print as their names in test listings.
void PrintTo(const SplashCase& c, std::ostream* os) { *os << c.name; }

const std::string kPersianName = "میرلو";
const std::string kPersianLine = "زیستبوم ولتو";

class SplashPageTest : public ::testing::TestWithParam<SplashCase> {};

TEST_P(SplashPageTest, ShowsTheTextsOfTheBootLanguage) {
  const SplashCase& c = GetParam();
  auto env = fresh_home_env("probe");
  env["LANG"] = c.locale;
  env["LANGUAGE"] = std::nullopt;
  env["LC_ALL"] = std::nullopt;
  Process p(VELTO_SPLASH_PROBE, {.args = {c.boot_lang}, .env = env});
  auto line = p.wait_for_line(std::regex("^splash-probe: "), 30s, Stream::out);
  ASSERT_TRUE(line) << p.describe();
  auto seen = nlohmann::json::parse(line->text.substr(std::string("splash-probe: ").size()));

  EXPECT_EQ(seen["vt_lang"], c.boot_lang);
  EXPECT_EQ(seen["lang"], c.lang) << seen.dump();
  EXPECT_EQ(seen["dir"], c.dir) << seen.dump();
  EXPECT_EQ(seen["title"], c.title);
  EXPECT_EQ(seen["heading"], c.heading);
  EXPECT_EQ(seen["line"], c.line);
  // Its resources come from the app scheme: the 256 x 256 mark and the Vazirmatn face.
  EXPECT_EQ(seen["mark_width"], 256);
  EXPECT_EQ(seen["mark_height"], 256);
  EXPECT_EQ(seen["font_loaded"], true) << seen.dump();
  EXPECT_TRUE(seen["has_runner"].get<bool>());
  EXPECT_EQ(seen["width"], 640);
  EXPECT_EQ(seen["height"], 400);

  auto status = p.wait_exit(15s);
  ASSERT_TRUE(status) << p.describe();
  EXPECT_TRUE(status->success()) << p.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SplashPageTest,
    ::testing::Values(SplashCase{"Persian", "fa", "C.UTF-8", "fa", "rtl", kPersianName, kPersianName,
                                 kPersianLine},
                      SplashCase{"English", "en", "fa_IR.UTF-8", "en", "ltr", "Mirelo Sketchpad",
                                 "Mirelo Sketchpad", "Velto"},
                      SplashCase{"ArabicStaysRightToLeft", "ar", "C.UTF-8", "ar", "rtl",
                                 "Mirelo Sketchpad", "Mirelo Sketchpad", "Velto"},
                      SplashCase{"German", "de", "C.UTF-8", "de", "ltr", "Mirelo Sketchpad",
                                 "Mirelo Sketchpad", "Velto"},
                      // No boot language: the browser's language (its default here, en-US) decides.
                      SplashCase{"NoBootLanguageEnglishBrowser", "", "en_US.UTF-8", "en", "ltr",
                                 "Mirelo Sketchpad", "Mirelo Sketchpad", "Velto"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velto::test
