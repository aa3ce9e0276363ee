#include <gtest/gtest.h>

#include "main/script_literal.h"

namespace {

TEST(QuoteLiteral, Table) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"fa", "\"fa\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"it's", "\"it's\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {"a\0b"s, "\"a\\0b\""},
      {"a\0"s + "1", "\"a\\u{0}1\""},  // never an octal escape
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"میرلو", "\"میرلو\""},
      {"\xe2\x80\x8c", "\"\\u{200c}\""},  // zero-width non-joiner extends a grapheme
      {"e\xcc\x81", "\"e\\u{301}\""},  // combining acute accent
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u{2028}\\u{2029}\""},
      {"a b\xc2\xa0", "\"a b\\u{a0}\""},  // only the ASCII space stays
      {"\xee\x80\x80", "\"\\u{e000}\""},  // private use
      {"\xef\xbb\xbf", "\"\\u{feff}\""},  // format
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xff", "\"\\u{fffd}\""},
      {"https://h/a?b=1&c=2", "\"https://h/a?b=1&c=2\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(velto::quote_literal(in), want);
}

}  // namespace
