#include "invoke_key.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace webshell::detail {
namespace {

TEST(InvokeKey, IsLowerCaseHexOf256Bits) {
  auto key = InvokeKey::generate();
  ASSERT_TRUE(key.has_value());
  ASSERT_EQ(key->text().size(), 64u);
  for (char c : key->text()) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
}

TEST(InvokeKey, EachRunGetsAnotherKey) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) seen.emplace(InvokeKey::generate()->text());
  EXPECT_EQ(seen.size(), 64u);
}

TEST(InvokeKey, FromBytesIsHex) {
  std::array<unsigned char, InvokeKey::kBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 9);
  InvokeKey key = InvokeKey::from_bytes(bytes);
  EXPECT_EQ(key.text().substr(0, 8), "0009121b");
  EXPECT_EQ(key.text().substr(62), "17");
}

TEST(InvokeKey, MatchesOnlyTheWholeKey) {
  InvokeKey key = *InvokeKey::generate();
  std::string text(key.text());
  EXPECT_TRUE(key.matches(text));
  struct Case {
    std::string candidate;
    const char* why;
  };
  std::string last_changed = text;
  last_changed.back() = last_changed.back() == '0' ? '1' : '0';
  std::string first_changed = text;
  first_changed.front() = first_changed.front() == '0' ? '1' : '0';
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"", "empty"},
      {text.substr(0, 63), "one character short"},
      {text + "0", "one character more"},
      {last_changed, "last character differs"},
      {first_changed, "first character differs"},
      {std::string(64, '0'), "all zeros"},
  };
  for (const Case& c : cases) EXPECT_FALSE(key.matches(c.candidate)) << c.why;
  if (upper != text) {
    EXPECT_FALSE(key.matches(upper)) << "upper case";
  }
}

}  // namespace
}  // namespace webshell::detail
