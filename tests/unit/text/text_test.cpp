// The shell's text rules against tables: each edge once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webshell/text.h"

namespace {

namespace text = webshell::text;
using namespace std::string_literals;

const std::string kFffd = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string in;
  std::vector<int> steps;  // utf8_sequence at each place it leads to, from the start
  std::string repaired;
};

TEST(Text, Utf8SequenceValidationAndRepair) {
  const std::vector<Utf8Case> cases = {
      {"", {}, ""},
      {"a\0b"s, {1, 1, 1}, "a\0b"s},
      {"\xC2\x80", {2}, "\xC2\x80"},  // lowest two-byte form
      {"\xDF\xBF", {2}, "\xDF\xBF"},
      {"\xE0\xA0\x80", {3}, "\xE0\xA0\x80"},  // lowest three-byte form
      {"\xED\x9F\xBF", {3}, "\xED\x9F\xBF"},  // just below the surrogates
      {"\xEF\xBF\xBF", {3}, "\xEF\xBF\xBF"},  // a noncharacter is still UTF-8
      {"\xF0\x90\x80\x80", {4}, "\xF0\x90\x80\x80"},
      {"\xF4\x8F\xBF\xBF", {4}, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xC0\xAF", {-1, -1}, kFffd + kFffd},  // overlong lead: each byte alone
      {"\xC1\xBF", {-1, -1}, kFffd + kFffd},
      {"\xE0\x9F\xBF", {-1, -1, -1}, kFffd + kFffd + kFffd},  // overlong three-byte form
      {"\xED\xA0\x80", {-1, -1, -1}, kFffd + kFffd + kFffd},  // a surrogate
      {"\xF0\x8F\xBF\xBF", {-1, -1, -1, -1}, kFffd + kFffd + kFffd + kFffd},
      {"\xF4\x90\x80\x80", {-1, -1, -1, -1}, kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xF5\x80", {-1, -1}, kFffd + kFffd},
      {"\x80", {-1}, kFffd},  // a lone continuation
      {"\xE2\x82", {-2}, kFffd},  // cut short: one U+FFFD
      {"\xF0\x9F\x98", {-3}, kFffd},
      {"\xE2\x82x", {-2, 1}, kFffd + "x"},  // the offending byte is read again
      {"\xF0\x9F\xC3\xA9", {-2, 2}, kFffd + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::vector<int> steps;
    for (const char* p = c.in.data(); p != c.in.data() + c.in.size();) {
      const int n = text::utf8_sequence(p, c.in.data() + c.in.size());
      steps.push_back(n);
      p += n > 0 ? n : -n;
    }
    EXPECT_EQ(steps, c.steps) << testing::PrintToString(c.in);
    bool well_formed = true;
    for (int n : steps) well_formed = well_formed && n > 0;
    EXPECT_EQ(text::is_valid_utf8(c.in), well_formed) << testing::PrintToString(c.in);
    EXPECT_EQ(text::repair_utf8(c.in), c.repaired) << testing::PrintToString(c.in);
  }
  // Text from a C string never holds NUL: there it is refused.
  EXPECT_TRUE(text::is_valid_utf8("a\0b"s, text::Nul::kAllowed));
  EXPECT_FALSE(text::is_valid_utf8("a\0b"s, text::Nul::kRefused));
  EXPECT_TRUE(text::is_valid_utf8("a\xC3\xA9", text::Nul::kRefused));
  EXPECT_FALSE(text::is_valid_utf8("a\xC3", text::Nul::kRefused));
}

TEST(Text, TrimWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      // Every multi-byte White_Space character, at each end.
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80x\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8", "x"},
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80x\xE3\x80\x80", "x"},
      // Not White_Space: zero-width space, mongolian vowel separator, NUL, U+001F.
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},
      {"\0x\0"s, "\0x\0"s},
      {"\x1Fx", "\x1Fx"},
      // Ill-formed bytes are not white space and stop the trim.
      {" \xC2 x", "\xC2 x"},
      {"x \x85 ", "x \x85"},
      {" \xE2\x80 ", "\xE2\x80"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(text::trim_white_space(in), out) << testing::PrintToString(in);
  }
}

TEST(Text, AsciiLowerAndEquality) {
  EXPECT_EQ(text::ascii_lower("AZaz09@[`{"), "azaz09@[`{");
  EXPECT_EQ(text::ascii_lower("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // only ASCII changes
  EXPECT_EQ(text::ascii_lower('Q'), 'q');
  EXPECT_EQ(text::ascii_lower('\xC9'), '\xC9');
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"", "", true},    {"AppImage", "appimage", true},  {"app", "APP", true}, {"app", "ap", false},
      {"@", "`", false}, {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const auto& [a, b, same] : cases) EXPECT_EQ(text::ascii_iequals(a, b), same) << a << " " << b;
}

TEST(Text, PercentDecode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"%41%62%2f%2F", "Ab//"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"%00", "\0"s},
      {"%", "%"},
      {"%4", "%4"},
      {"%4g%G4", "%4g%G4"},
      {"%%41", "%A"},
      {"a%41", "aA"},
      {"%C3", "\xC3"},  // the bytes as they are: no UTF-8 rule here
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::percent_decode(in), out) << in;
}

}  // namespace
