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

// ---- the program's own uses --------------------------------------------------------------------

struct HostCase {
  const char* input;
  const char* host;  // nullptr: parses without a host
  bool parses;
};

class ParseUrlHost : public testing::TestWithParam<HostCase> {};

TEST_P(ParseUrlHost, GivesHost) {
  const HostCase& c = GetParam();
  const auto url = webshell::url::parse_url(c.input);
  ASSERT_EQ(url.has_value(), c.parses) << c.input;
  if (!url) return;
  const auto host = webshell::url::url_host(*url);
  if (c.host == nullptr) {
    EXPECT_FALSE(host) << c.input;
  } else {
    ASSERT_TRUE(host) << c.input;
    EXPECT_EQ(*host, c.host) << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseUrlHost,
    testing::Values(
        HostCase{"https://app.velto.ir/app/ko-sketch?standalone=1&sv=1.1.0.10", "app.velto.ir", true},
        HostCase{"  HTTPS://APP.Velto.IR:443/x  ", "app.velto.ir", true},
        HostCase{"https://app.velto.localhost:18443/app/ko-sketch", "app.velto.localhost", true},
        HostCase{"https://app.velto.ir\\@evil.example/", "app.velto.ir", true},
        HostCase{"https://evil.example\\.app.velto.ir/", "evil.example", true},
        HostCase{"https://user@app.velto.ir:8443@evil.example/", "evil.example", true},
        HostCase{"https://app.velto.ir#@evil.example/", "app.velto.ir", true},
        HostCase{"https://app.velto.ir./", "app.velto.ir.", true},
        HostCase{"https://\uFF41pp.velto.ir/", "app.velto.ir", true},
        HostCase{"https://app\u3002velto\u3002ir/", "app.velto.ir", true},
        HostCase{"https://app%2Evelto.ir/", "app.velto.ir", true},
        HostCase{"https://0x7f.1/", "127.0.0.1", true},
        HostCase{"https://[0:0::1]:18443/", "[::1]", true},
        HostCase{"https://b\u00FCcher.example/", "xn--bcher-kva.example", true},
        HostCase{"app://localhost/index.html", "localhost", true},
        HostCase{"file:///etc/passwd", "", true}, HostCase{"mailto:someone@example.com", nullptr, true},
        HostCase{"https://app.velto.ir%00.evil.example/", nullptr, false},
        HostCase{"https://app.velto.ir:99999/", nullptr, false},
        HostCase{"https://1.2.3.4.5/", nullptr, false}, HostCase{"https://\xFF/", nullptr, false},
        HostCase{"/app/ko-sketch", nullptr, false}, HostCase{"app.velto.ir", nullptr, false},
        HostCase{"", nullptr, false}));

TEST(Parse, ResolvesAgainstABase) {
  const auto base = webshell::url::parse_url("https://app.velto.ir/app/ko-sketch?standalone=1");
  ASSERT_TRUE(base);
  const auto url = webshell::url::parse("../games/x?y#z", &*base);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://app.velto.ir/games/x?y#z");
  EXPECT_EQ(url->origin(), "https://app.velto.ir");
  // Ill-formed UTF-8 is read as U+FFFD, as a browser decodes it.
  EXPECT_EQ(webshell::url::parse_url("https://a/\xFF")->path, "/%EF%BF%BD");
}

TEST(DomainToAscii, StrictAndLenient) {
  using webshell::url::domain_to_ascii;
  EXPECT_EQ(domain_to_ascii("B\u00FCcher.de"), "xn--bcher-kva.de");
  EXPECT_EQ(domain_to_ascii("B\u00FCcher.de", true), "xn--bcher-kva.de");
  EXPECT_EQ(domain_to_ascii("a_b.Example"), "a_b.example");
  EXPECT_FALSE(domain_to_ascii("a_b.example", true));  // UseSTD3ASCIIRules
  EXPECT_EQ(domain_to_ascii("ab--c.\u00DF"), "ab--c.xn--zca");
  EXPECT_FALSE(domain_to_ascii("ab--c.\u00DF", true));  // CheckHyphens
  EXPECT_FALSE(domain_to_ascii("a<b"));  // forbidden domain code point
  EXPECT_FALSE(domain_to_ascii("\xC3"));  // ill-formed UTF-8
  EXPECT_FALSE(domain_to_ascii(""));
}

}  // namespace
