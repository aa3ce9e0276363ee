#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "main/speech.h"

namespace velto {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

struct RateCase {
  const char* args;  // the argument object as JSON
  std::int32_t value;
};

TEST(SpeechRate, MapsTheRateArgumentToTheToolValue) {
  const RateCase cases[] = {
      {R"({})", 0},
      {R"({"rate":null})", 0},
      {R"({"rate":1})", 0},
      {R"({"rate":1.0})", 0},
      {R"({"rate":0.5})", -50},
      {R"({"rate":1.5})", 50},
      {R"({"rate":2})", 100},
      {R"({"rate":2.5})", 100},
      {R"({"rate":1e300})", 100},
      {R"({"rate":18446744073709551615})", 100},
      {R"({"rate":0.1})", -90},
      {R"({"rate":0})", -90},
      {R"({"rate":0.05})", -90},
      {R"({"rate":-3})", -90},
      {R"({"rate":-1e300})", -90},
      {R"({"rate":0.9})", -10},
      {R"({"rate":1.005})", 0},
      {R"({"rate":1.006})", 1},
      {R"({"rate":1.994})", 99},
      {R"({"rate":0.125})", -88},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    webshell::Payload payload = nlohmann::json::parse(c.args);
    auto read = read_rate_arg("tts_speak", payload);
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(speech_rate_value(read.value()), c.value);
  }
}

TEST(SpeechRate, ComputedInThirtyTwoBitFloats) {
  // 0.425 lands on a different side of a half in 32-bit and in 64-bit arithmetic.
  webshell::Payload payload = nlohmann::json::parse(R"({"rate":0.425})");
  auto read = read_rate_arg("tts_speak", payload);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), 0.425F);
  EXPECT_EQ(std::lround((0.425 - 1.0) * 100.0), -57);
  EXPECT_EQ(speech_rate_value(read.value()), -58);
}

TEST(SpeechRate, OtherTypesAreArgumentErrors) {
  struct {
    webshell::Payload payload;
    std::string error;
  } cases[] = {
      {nlohmann::json::parse(R"({"rate":"fast"})"),
       "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected f32"},
      {nlohmann::json::parse(R"({"rate":true})"),
       "invalid args `rate` for command `tts_speak`: invalid type: boolean `true`, expected f32"},
      {nlohmann::json::parse(R"({"rate":[1]})"),
       "invalid args `rate` for command `tts_speak`: invalid type: sequence, expected f32"},
      {std::vector<std::uint8_t>{1, 2},
       "invalid args `rate` for command `tts_speak`: command tts_speak expected a value for key "
       "rate but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto read = read_rate_arg("tts_speak", c.payload);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text, c.error);
  }
  // Not an object: no members, so the default.
  webshell::Payload array = nlohmann::json::parse("[2]");
  auto read = read_rate_arg("tts_speak", array);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), 1.0F);
}

TEST(SpeechText, CutsAtFourHundredScalarValues) {
  const std::string seen = "س";  // two bytes in UTF-8
  struct {
    std::string text;
    std::size_t bytes;
  } cases[] = {
      {repeat(seen, 401), 800},
      {repeat(seen, 400), 800},
      {repeat(seen, 399), 798},
      {repeat("a", 1000), 400},
      {repeat("😀", 401), 1600},  // four bytes, one scalar value
      {"a" + repeat("😀", 400), 1 + 399 * 4},
      {"", 0},
  };
  for (const auto& c : cases) {
    const std::string_view cut = cut_speech_text(c.text);
    EXPECT_EQ(cut.size(), c.bytes);
    EXPECT_EQ(cut, std::string_view(c.text).substr(0, c.bytes));
  }
  const std::string mb(1 << 20, 'x');
  EXPECT_EQ(cut_speech_text(mb).size(), 400U);
}

TEST(SpeechLanguage, KeepsThePartBeforeTheFirstHyphenOrUnderscore) {
  const std::pair<const char*, const char*> cases[] = {
      {"fa-IR", "fa"},      {"fa_IR", "fa"}, {"en", "en"},  {"", ""},       {"-IR", ""},
      {"zh_Hant-TW", "zh"}, {"--rate", ""},  {"de-", "de"}, {"x y", "x y"}, {"pt-BR_foo", "pt"},
  };
  for (const auto& [lang, cut] : cases) EXPECT_EQ(speech_language(lang), cut) << lang;
}

TEST(SpeechArguments, RateLanguageEndOfOptionsThenText) {
  using V = std::vector<std::string>;
  EXPECT_EQ(speak_arguments("hello", std::string("fa-IR"), 1.0F),
            (V{"-r", "0", "-l", "fa", "--", "hello"}));
  EXPECT_EQ(speak_arguments("-r 100", std::nullopt, 0.5F), (V{"-r", "-50", "--", "-r 100"}));
  EXPECT_EQ(speak_arguments(" x ", std::string(""), 2.0F), (V{"-r", "100", "-l", "", "--", " x "}));
}

}  // namespace
}  // namespace velto
