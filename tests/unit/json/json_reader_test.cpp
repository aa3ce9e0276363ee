#include "json_reader.h"
#include "same_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace webshell::detail {
namespace {

using nlohmann::json;
using velto::test::replace_lone_surrogates;
using velto::test::same_json;

// Reads from an exactly sized copy, so a sanitizer build catches any read past the text.
bool read_exact(std::string_view text, json& out) {
  const std::vector<char> copy(text.begin(), text.end());
  return read_json(std::string_view(copy.data(), copy.size()), out);
}

json nlohmann_read(std::string_view text) { return json::parse(text, nullptr, false); }

std::string shown(std::string_view text) {
  std::string s;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      s.push_back(static_cast<char>(c));
    } else {
      static const char digits[] = "0123456789abcdef";
      s += "\\x";
      s.push_back(digits[c >> 4]);
      s.push_back(digits[c & 15]);
    }
  }
  return s.size() > 300 ? s.substr(0, 300) + "..." : s;
}

TEST(JsonReader, ValidTextsReadAsNlohmannReadsThem) {
  const std::string cases[] = {
      // literals and white space
      "null", "true", "false", " \t\r\n true \t\r\n", "[ ]", "{ }", "[\n1 ,\t2\r]",
      R"( { "a" : [ 1 , { "b" : null } ] } )",
      // strings: every escape, pairs, raw UTF-8 of 2, 3 and 4 bytes, U+0000 escaped
      R"("")", R"("plain")", R"("\" \\ \/ \b \f \n \r \t")", R"("\u0041\u00e9\u20AC\uffff")",
      R"("\u0000")", R"("\ud83d\ude00 \uD800\uDC00 \udbff\udfff")", "\"\xc2\x80\xdf\xbf\"",
      "\"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\"",
      "\"\xf0\x90\x80\x80\xf3\xbf\xbf\xbf\xf4\x8f\xbf\xbf\"",
      "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", "\"\x7f\"", R"("a\\u0041")", R"("\\\"")",
      // integers at the edges of uint64 and int64, and just beyond
      "0", "-0", "7", "-7", "9223372036854775807", "9223372036854775808", "-9223372036854775807",
      "-9223372036854775808", "-9223372036854775809", "18446744073709551615", "18446744073709551616",
      "-18446744073709551616", "123456789012345678901234567890",
      // floats and exponents
      "0.0", "-0.0", "1.5", "-1.25", "3.141592653589793", "0.1", "1e0", "1E2", "1e+2", "1e-2", "-1.5E-3",
      "0e0", "0e99999", "1.7976931348623157e308", "2.2250738585072014e-308", "4.9406564584124654e-324",
      "5e-324", "2e-324", "1e-400", "-1e-400", "0.000000000000000000000000000000000000000000001e-300",
      "2.5e-324", "1000000000000000000000000000000000000e-37", "9007199254740993", "9007199254740993.0",
      "0.30000000000000004", "123456789012345678901234567890e-10", "0." + std::string(400, '0') + "1",
      "-0." + std::string(400, '0') + "1e50", "1" + std::string(308, '0'),
      // containers, nesting, duplicate keys (the last value wins)
      "[1,[2,[3,[4,[]]]],{}]", R"({"a":{"b":{"c":[true,false,null]}}})", R"({"z":1,"a":2,"m":3})",
      R"({"a":1,"a":2})", R"({"a":[1,2],"a":{"b":1},"a":"last"})", R"({"a":{"x":1},"b":2,"a":3})",
      R"([{"":0},{"\u00e9":1},{"é":2}])", R"(["a",1,-1,1.5,true,null,{},[]])"};
  for (const std::string& text : cases) {
    const json expected = nlohmann_read(text);
    ASSERT_FALSE(expected.is_discarded()) << "nlohmann refuses " << shown(text);
    json ours;
    ASSERT_TRUE(read_exact(text, ours)) << shown(text);
    EXPECT_TRUE(same_json(ours, expected))
        << shown(text) << ": " << ours.dump() << " vs " << expected.dump();
  }
}

TEST(JsonReader, NumbersTakeNlohmannsTypes) {
  struct Case {
    const char* text;
    json::value_t type;
  };
  const Case cases[] = {
      {"0", json::value_t::number_unsigned},
      {"18446744073709551615", json::value_t::number_unsigned},
      {"18446744073709551616", json::value_t::number_float},
      {"-0", json::value_t::number_integer},
      {"-1", json::value_t::number_integer},
      {"-9223372036854775808", json::value_t::number_integer},
      {"-9223372036854775809", json::value_t::number_float},
      {"1.0", json::value_t::number_float},
      {"1e2", json::value_t::number_float},
      {"-0.0", json::value_t::number_float},
  };
  for (const Case& c : cases) {
    json ours;
    ASSERT_TRUE(read_exact(c.text, ours)) << c.text;
    EXPECT_EQ(ours.type(), c.type) << c.text;
    EXPECT_EQ(nlohmann_read(c.text).type(), c.type) << c.text;
  }
  json v;
  ASSERT_TRUE(read_exact("[-9223372036854775808,18446744073709551615,-0.0]", v));
  EXPECT_EQ(v[0].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(v[1].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE(std::signbit(v[2].get<double>()));
}

TEST(JsonReader, MalformedTextsAreRefused) {
  const std::string cases[] = {
      // empty, white space only, other white space, trailing text, two values
      "", " ", "\f1", "\v1", "1 2", "[] []", "{}x", "nul", "nulls", "True", "[true", "truex",
      // comments, trailing commas, missing separators
      "// c\n1", "/* c */1", "[1,]", "{\"a\":1,}", "[,1]", "[1 2]", "{\"a\" 1}", "{\"a\":}", "{\"a\"}",
      "{1:2}", "{a:1}", "{'a':1}", "[1,,2]", "{,}", "[", "]", "{", "}", "[}", "{]", "{\"a\":1]", "[1}",
      // numbers
      "01", "-01", "00", "+1", "-", "--1", ".5", "1.", "1.e5", "1e", "1e+", "1e-", "0x10", "1_0", "NaN",
      "-NaN", "Infinity", "-Infinity", "inf", "1e400", "-1e400", "1.8e308",
      "123456789e99999999999999999999", "1" + std::string(400, '0'), "-1" + std::string(309, '0'),
      // strings: quotes, escapes, control characters
      "\"abc", "'abc'", "\"\\\"", "\"\\x41\"", "\"\\a\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\U0041\"",
      "\"\\ud800\\u12G4\"", "\"\\", "\"\\u", std::string("\"a\0b\"", 5), "\"\x01\"", "\"\x1f\"",
      "\"tab\there\"", "\"line\nfeed\"",
      // invalid UTF-8: stray continuation, overlong, encoded surrogates, past U+10FFFF, cut short
      "\"\x80\"", "\"\xbf\"", "\"\xc0\x80\"", "\"\xc1\xbf\"", "\"\xe0\x80\x80\"", "\"\xe0\x9f\xbf\"",
      "\"\xed\xa0\x80\"", "\"\xed\xbf\xbf\"", "\"\xf0\x80\x80\x80\"", "\"\xf0\x8f\xbf\xbf\"",
      "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xf8\x88\x80\x80\x80\"", "\"\xfe\"", "\"\xff\"",
      "\"\xc3\"", "\"\xe2\x82\"", "\"\xf0\x9f\x98\"", "\"\xc3", "\"\xc3\x28\"", "\"\xe2\x28\xa1\"",
      // non-ASCII outside strings
      "\xc3\xa9", "[1]\xc2\xa0"};
  for (const std::string& text : cases) {
    EXPECT_TRUE(nlohmann_read(text).is_discarded()) << "nlohmann accepts " << shown(text);
    json ours;
    EXPECT_FALSE(read_exact(text, ours)) << shown(text);
  }
}

TEST(JsonReader, RefusalLeavesTheTargetAsItWas) {
  json out = {{"kept", 1}};
  EXPECT_FALSE(read_json(R"({"a":[1,2,{"b":)", out));
  EXPECT_EQ(out, json({{"kept", 1}}));
  EXPECT_FALSE(read_json(std::string_view(), out));
  EXPECT_EQ(out, json({{"kept", 1}}));
  EXPECT_TRUE(read_json("[3]", out));
  EXPECT_EQ(out, json::array({3}));
}

// Where the reader deliberately parts from nlohmann: lone surrogate escapes read as U+FFFD
// (nlohmann refuses them); a byte order mark and bytes after a NUL are refused (nlohmann skips
// the first and stops reading at the second).
TEST(JsonReader, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::string text;
    std::string value;
  };
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const Case cases[] = {
      {R"("\ud800")", r},
      {R"("\udbff")", r},
      {R"("\udc00")", r},
      {R"("\uDFFF")", r},
      {R"("a\ud800b")", "a" + r + "b"},
      {R"("\ud800\ud800")", r + r},
      {R"("\udc00\ud800")", r + r},
      {R"("\ud800\u0041")", r + "A"},
      {R"("\ud800\n")", r + "\n"},
      {R"("\ud800\\udc00")", r + "\\udc00"},
      {R"("\ud800\ud83d\ude00")", r + "\xf0\x9f\x98\x80"},
      {R"("\ud83d\ude00\udc00")", "\xf0\x9f\x98\x80" + r},
      {R"("\ud800)" + std::string("\xc3\xa9") + R"(")", r + "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(nlohmann_read(c.text).is_discarded()) << c.text;
    json ours;
    ASSERT_TRUE(read_exact(c.text, ours)) << c.text;
    EXPECT_TRUE(same_json(ours, json(c.value))) << c.text << " -> " << ours.dump();
  }
  json key;
  ASSERT_TRUE(read_exact(R"({"\udc00":1})", key));
  EXPECT_TRUE(key.contains(r));
}

TEST(JsonReader, ByteOrderMarkAndNulAreRefused) {
  const std::string cases[] = {"\xef\xbb\xbf[1]", std::string("[1]\0", 4), std::string("1\0xyz", 5)};
  for (const std::string& text : cases) {
    EXPECT_FALSE(nlohmann_read(text).is_discarded()) << shown(text);
    json ours;
    EXPECT_FALSE(read_exact(text, ours)) << shown(text);
  }
}

std::string nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonReader, NestingUpTo512Levels) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {nested(512, "[", "", "]"), true},
      {nested(512, "[", "1", "]"), true},
      {nested(511, "[", "{}", "]"), true},
      {nested(512, "{\"k\":", "0", "}"), true},
      {nested(256, "[{\"k\":", "[]", "}]"), false},  // 513 levels with the innermost one empty
      {nested(256, "[{\"k\":", "7", "}]"), true},
      {nested(513, "[", "", "]"), false},
      {nested(513, "[", "1", "]"), false},
      {nested(512, "[", "{}", "]"), false},
      {nested(513, "{\"k\":", "0", "}"), false},
      {nested(100000, "[", "", "]"), false},
      {nested(100000, "[", "", ""), false},
  };
  for (const Case& c : cases) {
    json ours;
    EXPECT_EQ(read_json(c.text, ours), c.ok)
        << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
    if (c.ok) {
      EXPECT_TRUE(same_json(ours, nlohmann_read(c.text)));
    }
  }
}

// n bytes of filler text: ASCII, or two-byte letters (with one ASCII byte when n is odd).
std::string filler(bool two_byte, int n, char ascii) {
  if (!two_byte) return std::string(static_cast<std::size_t>(n), ascii);
  std::string s;
  for (int i = 0; i < n / 2; ++i) s += "\xd8\xb3";
  if (n % 2) s.push_back(ascii);
  return s;
}

// Each kind of content at every offset around the bulk scans' 8-, 16- and 64-byte blocks, amid
// ASCII and amid two-byte letters.
TEST(JsonReader, StringContentAtEveryOffset) {
  struct Fragment {
    std::string raw;
    bool ok;
    std::string value;
  };
  const Fragment fragments[] = {
      {"", true, ""},
      {"\\n", true, "\n"},
      {"\\\"", true, "\""},
      {"\\\\", true, "\\"},
      {"\\u00e9", true, "\xc3\xa9"},
      {"\\ud83d\\ude00", true, "\xf0\x9f\x98\x80"},
      {"\\udc00", true, "\xef\xbf\xbd"},
      {"\xc3\xa9", true, "\xc3\xa9"},
      {"\xe2\x82\xac", true, "\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
      {"\x7f", true, "\x7f"},
      {" ", true, " "},
      {"\x1f", false, ""},
      {"\n", false, ""},
      {std::string(1, '\0'), false, ""},
      {"\x80", false, ""},
      {"\xbf\xbf", false, ""},
      {"\xc3", false, ""},
      {"\xc3\xa9\xa9", false, ""},
      {"\xc0\x80", false, ""},
      {"\xc1\xbf", false, ""},
      {"\xed\xa0\x80", false, ""},
      {"\xff", false, ""},
      {"\\q", false, ""},
  };
  for (bool two_byte : {false, true}) {
    for (const Fragment& fragment : fragments) {
      for (int before = 0; before <= 140; ++before) {
        for (int after : {0, 1, 2, 7, 15, 16, 17, 63, 64, 65}) {
          const std::string head = filler(two_byte, before, 'a');
          const std::string tail = filler(two_byte, after, 'b');
          const std::string text = "\"" + head + fragment.raw + tail + "\"";
          json ours;
          const bool ok = read_exact(text, ours);
          ASSERT_EQ(ok, fragment.ok) << shown(text);
          if (ok) {
            ASSERT_EQ(ours.get_ref<const std::string&>(), head + fragment.value + tail) << shown(text);
          }
          // Without its closing quote, or cut inside its last letter, the string is unterminated.
          json cut;
          ASSERT_FALSE(read_exact(std::string_view(text).substr(0, text.size() - 1), cut))
              << shown(text);
          ASSERT_FALSE(read_exact(std::string_view(text).substr(0, text.size() - 2), cut))
              << shown(text);
        }
      }
    }
  }
}

TEST(JsonReader, ReadsA64MiBString) {
  // Plain runs broken now and then by an escape, a pair and multi-byte text, like a long
  // document; the decoded value is built alongside.
  std::string text = "[\"";
  std::string value;
  text.reserve((64u << 20) + 64);
  value.reserve((64u << 20) + 64);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  std::size_t n = 0;
  while (value.size() < (64u << 20)) {
    const std::size_t run = 1000 + (n * 7919) % 50000;
    for (std::size_t i = 0; i < run; ++i) value.push_back(alphabet[(n + i) % alphabet.size()]);
    text.append(value, value.size() - run, run);
    switch (n++ % 4) {
      case 0:
        text += "\\n";
        value += "\n";
        break;
      case 1:
        text += "\\ud83d\\ude00";
        value += "\xf0\x9f\x98\x80";
        break;
      case 2:
        text += "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";
        value += "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";
        break;
      default:
        text += "\\\"";
        value += "\"";
        break;
    }
  }
  text += "\"]";
  json ours;
  ASSERT_TRUE(read_json(text, ours));
  ASSERT_TRUE(ours.is_array());
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_TRUE(ours[0].get_ref<const std::string&>() == value);

  // The same text with one bad byte near the end is refused.
  text[text.size() - 10] = '\x01';
  EXPECT_FALSE(read_json(text, ours));
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  json value(int depth) {
    switch (below(depth >= 6 ? 6 : 8)) {
      case 0: return nullptr;
      case 1: return below(2) == 0;
      case 2: return string();
      case 3: return integer();
      case 4: return floating();
      case 5: return below(2) ? json(static_cast<std::int64_t>(below(2000)) - 1000) : json(string());
      case 6: {
        json a = json::array();
        for (std::size_t n = below(6); n > 0; --n) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        json o = json::object();
        for (std::size_t n = below(6); n > 0; --n)
          o[below(4) ? string() : std::string("k")] = value(depth + 1);
        return o;
      }
    }
  }

  std::string string() {
    std::string s;
    for (std::size_t n = below(24); n > 0; --n) {
      std::uint32_t cp;
      switch (below(7)) {
        case 0: cp = static_cast<std::uint32_t>(below(0x20)); break;
        case 1: cp = "\"\\/"[below(3)]; break;
        case 2: cp = 0x80 + static_cast<std::uint32_t>(below(0x780)); break;
        case 3: {
          cp = 0x800 + static_cast<std::uint32_t>(below(0x10000 - 0x800 - 0x800));
          if (cp >= 0xD800) cp += 0x800;  // no surrogate code points
          break;
        }
        case 4: cp = 0x10000 + static_cast<std::uint32_t>(below(0x100000)); break;
        default: cp = 0x20 + static_cast<std::uint32_t>(below(0x5f)); break;
      }
      append(s, cp);
    }
    if (below(20) == 0) s += std::string(40 + below(200), 'x');  // runs past the bulk scan's blocks
    return s;
  }

  json integer() {
    switch (below(4)) {
      case 0: return std::uniform_int_distribution<std::uint64_t>()(rng_);
      case 1: return std::uniform_int_distribution<std::int64_t>(INT64_MIN, -1)(rng_);
      case 2: return UINT64_MAX - below(3);
      default: return INT64_MIN + static_cast<std::int64_t>(below(3));
    }
  }

  json floating() {
    if (below(2) == 0) return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
    double d;
    do {
      d = std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>()(rng_));
    } while (!std::isfinite(d));
    return d;
  }

  // A random number text, to check rounding, range and types against nlohmann.
  std::string number_text() {
    std::string s;
    if (below(2)) s += '-';
    auto digits = [&](std::size_t n) {
      for (; n > 0; --n) s.push_back(static_cast<char>('0' + below(10)));
    };
    if (below(4) == 0) {
      s += '0';
    } else {
      s.push_back(static_cast<char>('1' + below(9)));
      digits(below(25));
    }
    if (below(2)) {
      s += '.';
      digits(1 + below(25));
    }
    if (below(2)) {
      s += "eE"[below(2)];
      if (below(2)) s += "+-"[below(2)];
      s += std::to_string(below(3) ? below(30) : below(700));
    }
    return s;
  }

  // One random edit; most keep the text close to JSON so that the reader's deeper paths run.
  void mutate(std::string& s) {
    static const std::string fragments[] = {"\"",
                                            "\\",
                                            "\\u",
                                            "\\ud800",
                                            "\\udc00",
                                            "\\ud83d",
                                            "\\ude00",
                                            "\\u00",
                                            "{",
                                            "}",
                                            "[",
                                            "]",
                                            ",",
                                            ":",
                                            "-",
                                            "0",
                                            "1",
                                            "e",
                                            ".",
                                            " ",
                                            "\n",
                                            "\x01",
                                            "\x80",
                                            "\xc3",
                                            "\xef\xbb\xbf",
                                            std::string(1, '\0'),
                                            "\xe2\x82",
                                            "null",
                                            "tru",
                                            "1e999"};
    const std::size_t at = s.empty() ? 0 : below(s.size() + 1);
    switch (below(5)) {
      case 0:
        if (!s.empty()) s.erase(std::min(at, s.size() - 1), 1 + below(3));
        break;
      case 1:
        if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(below(256));
        break;
      case 2: s.insert(at, 1, static_cast<char>(below(256))); break;
      default: s.insert(at, fragments[below(std::size(fragments))]); break;
    }
  }

 private:
  static void append(std::string& s, std::uint32_t cp) {
    auto put = [&](std::uint32_t b) { s.push_back(static_cast<char>(b)); };
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 | cp >> 6);
      put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      put(0xE0 | cp >> 12);
      put(0x80 | (cp >> 6 & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else {
      put(0xF0 | cp >> 18);
      put(0x80 | (cp >> 12 & 0x3F));
      put(0x80 | (cp >> 6 & 0x3F));
      put(0x80 | (cp & 0x3F));
    }
  }

  std::mt19937_64 rng_;
};

// How often each outcome came up, to show the generated texts reach all of them.
struct Tally {
  int accepted = 0;  // by nlohmann and by us
  int repaired = 0;  // by us only, for their lone surrogates
  int refused = 0;
};

// What the reader must give for a text: nlohmann's value for it with lone surrogates replaced,
// or a refusal; texts holding a NUL or starting with a byte order mark are always refused.
void expect_agreement(const std::string& text, Tally& tally) {
  json ours;
  const bool ok = read_json(text, ours);
  const bool always_refused = text.find('\0') != std::string::npos || text.starts_with("\xef\xbb\xbf");
  const json expected = always_refused ? json(json::value_t::discarded)
                                       : nlohmann_read(replace_lone_surrogates(text));
  ASSERT_EQ(ok, !expected.is_discarded()) << shown(text);
  if (ok) {
    ASSERT_TRUE(same_json(ours, expected))
        << shown(text) << ": " << ours.dump() << " vs " << expected.dump();
  }
  ++(!ok ? tally.refused : json::accept(text) ? tally.accepted : tally.repaired);
}

TEST(JsonReader, AgreesWithNlohmannOnGeneratedTexts) {
  Generator gen(20240611);
  Tally tally;
  for (int i = 0; i < 3000; ++i) {
    const json v = gen.value(0);
    for (const std::string& text : {v.dump(), v.dump(2), v.dump(-1, ' ', true)}) {
      json ours;
      ASSERT_TRUE(read_json(text, ours)) << shown(text);
      ASSERT_TRUE(same_json(ours, json::parse(text))) << shown(text);
      for (int m = 0; m < 4; ++m) {
        std::string mutated = text;
        for (std::size_t edits = 1 + gen.below(3); edits > 0; --edits) gen.mutate(mutated);
        expect_agreement(mutated, tally);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(tally.accepted, 1000);
  EXPECT_GT(tally.repaired, 100);
  EXPECT_GT(tally.refused, 1000);
}

TEST(JsonReader, AgreesWithNlohmannOnNumberTexts) {
  Generator gen(7);
  Tally tally;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = gen.number_text();
    expect_agreement(text, tally);
    expect_agreement("[" + text + "]", tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.accepted, 20000);
  EXPECT_GT(tally.refused, 100);  // numbers too large for a double
}

}  // namespace
}  // namespace webshell::detail
