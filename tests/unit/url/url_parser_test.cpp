// The WHATWG URL parser against web-platform-tests data: urltestdata.json (every case),
// toascii.json and IdnaTestV2.json (through host parsing, as the WPT harness does), plus the
// program's own uses (parse_url, url_host).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "wpt_data.h"
#include "webshell/url/url.h"

namespace wpt {
void PrintTo(const Case& c, std::ostream* os) { *os << "#" << c.index << " " << c.data.dump(); }
}  // namespace wpt

namespace {

using webshell::url::Url;

// Cases knowingly skipped, by data file and input, each with its reason. Every case not listed
// here runs. (The `searchParams` member of 9 urltestdata cases is not checked: URLSearchParams
// is not part of this library.)
const std::map<std::string, std::string, std::less<>> kUrlTestDataSkips = {};

// The data follows UTS #46 revision 31 (Unicode 15.1) and later, which derives its mapping table
// anew (IDNA2008's "disallowed" no longer carried over; U+1E9E maps to U+00DF). ICU 72, which
// this library and WebKitGTK on this system both use, has the Unicode 15.0 table. Following the
// data here would make our host checks disagree with the engine, so these cases are skipped.
#define ICU72 "ICU 72 has the Unicode 15.0 UTS #46 table (as WebKitGTK here): "
const std::map<std::string, std::string, std::less<>> kToAsciiSkips = {
    {"look\u180Eout.net", ICU72 "U+180E is disallowed there, ignored from 15.1"},
    {"look\u206Bout.net", ICU72 "U+206B is disallowed there, ignored from 15.1"},
    {"\u04C0.com", ICU72 "U+04C0 is disallowed there, mapped to U+04CF from 15.1"},
    {"\U0002F868.com", ICU72 "U+2F868 is disallowed there, mapped to U+36FC from 15.1"},
    {"\u2183.com", ICU72 "U+2183 is disallowed there, valid from 15.1"},
    {"\u1E9E.com", ICU72 "U+1E9E maps to \"ss\" there, to U+00DF from 15.1"},
    {"\u1E9E.foo.com", ICU72 "U+1E9E maps to \"ss\" there, to U+00DF from 15.1"},
};
#undef ICU72

#include "idna_test_v2_skips.h"  // kIdnaTestV2Skips

// The URL API's getters (https://url.spec.whatwg.org/#api), computed from a parsed Url.
struct Fields {
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash, origin;
};

Fields fields(const Url& u) {
  Fields f;
  f.href = u.href();
  f.protocol = u.scheme + ":";
  f.username = u.username;
  f.password = u.password;
  f.hostname = u.host.value_or("");
  f.port = u.port ? std::to_string(*u.port) : "";
  f.host = f.hostname + (u.port && u.host ? ":" + f.port : "");
  f.pathname = u.path;
  f.search = u.query && !u.query->empty() ? "?" + *u.query : "";
  f.hash = u.fragment && !u.fragment->empty() ? "#" + *u.fragment : "";
  f.origin = u.origin();
  return f;
}

std::string name_of(const testing::TestParamInfo<wpt::Case>& info) {
  return "case" + std::to_string(info.param.index);
}

const std::string* skip_reason(const std::map<std::string, std::string, std::less<>>& table,
                               const nlohmann::json& c) {
  const auto it = table.find(c.at("input").get<std::string>());
  return it == table.end() ? nullptr : &it->second;
}

// ---- urltestdata.json -----------------------------------------------------------------------

class UrlTestData : public testing::TestWithParam<wpt::Case> {};

TEST_P(UrlTestData, MatchesExpectation) {
  const nlohmann::json& c = GetParam().data;
  if (const auto* reason = skip_reason(kUrlTestDataSkips, c)) GTEST_SKIP() << *reason;
  const std::string input = c.at("input").get<std::string>();
  const bool failure = c.value("failure", false);

  std::optional<Url> base;
  if (!c.at("base").is_null()) {
    base = webshell::url::parse(c.at("base").get<std::string>());
    if (!base) {
      EXPECT_TRUE(failure) << "the base does not parse";
      return;
    }
  }
  const auto url = webshell::url::parse(input, base ? &*base : nullptr);
  if (failure) {
    EXPECT_FALSE(url) << "parsed to " << url->href();
    // relativeTo (WPT's url/README.md; the shared README has it backwards): the input does
    // parse against some base without an opaque path ("non-opaque-path-base"), or against any
    // base ("any-base"). "https:@/x" parses against an https base, not an http one, so both
    // schemes are tried.
    const std::string relative_to = c.value("relativeTo", "");
    if (!relative_to.empty()) {
      const auto http = webshell::url::parse("http://example.org/foo/bar");
      const auto https = webshell::url::parse("https://example.org/foo/bar");
      EXPECT_TRUE(webshell::url::parse(input, &*http) || webshell::url::parse(input, &*https))
          << "against a non-opaque-path base";
      if (relative_to == "any-base") {
        const auto opaque = webshell::url::parse("sc:x");
        EXPECT_TRUE(webshell::url::parse(input, &*opaque)) << "against an opaque-path base";
      }
    }
    return;
  }
  ASSERT_TRUE(url) << "failed to parse";
  const Fields f = fields(*url);
  EXPECT_EQ(f.href, c.at("href").get<std::string>());
  EXPECT_EQ(f.protocol, c.at("protocol").get<std::string>());
  EXPECT_EQ(f.username, c.at("username").get<std::string>());
  EXPECT_EQ(f.password, c.at("password").get<std::string>());
  EXPECT_EQ(f.host, c.at("host").get<std::string>());
  EXPECT_EQ(f.hostname, c.at("hostname").get<std::string>());
  EXPECT_EQ(f.port, c.at("port").get<std::string>());
  EXPECT_EQ(f.pathname, c.at("pathname").get<std::string>());
  EXPECT_EQ(f.search, c.at("search").get<std::string>());
  EXPECT_EQ(f.hash, c.at("hash").get<std::string>());
  if (c.contains("origin")) {
    EXPECT_EQ(f.origin, c.at("origin").get<std::string>());
  }
  // The serialisation parses back to itself.
  const auto again = webshell::url::parse(f.href);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), f.href);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, testing::ValuesIn(wpt::cases("urltestdata.json")), name_of);

// ---- toascii.json and IdnaTestV2.json: the input as the host of "https://{input}/x" ----------

void check_host(const nlohmann::json& c) {
  const std::string input = c.at("input").get<std::string>();
  const auto url = webshell::url::parse("https://" + input + "/x");
  if (c.at("output").is_null()) {
    EXPECT_FALSE(url) << "parsed to " << url->href();
    return;
  }
  const std::string output = c.at("output").get<std::string>();
  ASSERT_TRUE(url) << "failed to parse";
  const Fields f = fields(*url);
  EXPECT_EQ(f.host, output);
  EXPECT_EQ(f.hostname, output);
  EXPECT_EQ(f.pathname, "/x");
  EXPECT_EQ(f.href, "https://" + output + "/x");
}

class ToAscii : public testing::TestWithParam<wpt::Case> {};

TEST_P(ToAscii, MatchesExpectation) {
  if (const auto* reason = skip_reason(kToAsciiSkips, GetParam().data)) GTEST_SKIP() << *reason;
  check_host(GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAscii, testing::ValuesIn(wpt::cases("toascii.json")), name_of);

// IdnaTestV2.json is large (2,671 cases) and only supplements toascii.json, so it runs as one
// test; a failure names its case.
TEST(IdnaTestV2, AllCases) {
  std::size_t run = 0;
  for (const auto& c : wpt::cases("IdnaTestV2.json")) {
    if (skip_reason(kIdnaTestV2Skips, c.data) != nullptr) continue;
    SCOPED_TRACE(testing::PrintToString(c));
    check_host(c.data);
    ++run;
  }
  EXPECT_EQ(run + kIdnaTestV2Skips.size(), 2671u);
}


}  // namespace
