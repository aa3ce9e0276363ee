// The URL Pattern subset against urlpatterntestdata.json (every case whose pattern stays within
// literal text and "*"; the rest are reported as skipped, beyond the subset), and the remote
// origins of the access rules.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pattern_internal.h"
#include "wpt_data.h"
#include "webshell/url/pattern.h"
#include "webshell/url/url.h"

namespace wpt {
void PrintTo(const Case& c, std::ostream* os);
}  // namespace wpt

namespace {

using webshell::url::UrlPattern;
using webshell::url::detail::MatchResult;
using webshell::url::detail::MatchStatus;
using webshell::url::detail::PatternInit;
using webshell::url::detail::PatternInput;
using webshell::url::detail::PatternStatus;

const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

PatternInit init_from_json(const nlohmann::json& j) {
  PatternInit init;
  std::optional<std::string>* fields[] = {&init.protocol, &init.username, &init.password, &init.hostname,
                                          &init.port,     &init.pathname, &init.search,   &init.hash};
  for (int i = 0; i < 8; ++i) {
    if (j.contains(kComponents[i])) *fields[i] = j.at(kComponents[i]).get<std::string>();
  }
  if (j.contains("baseURL")) init.base_url = j.at("baseURL").get<std::string>();
  return init;
}

PatternInput input_from_json(const nlohmann::json& j) {
  if (j.is_string()) return j.get<std::string>();
  return init_from_json(j);
}

const std::string& component_of(const UrlPattern& p, int i) {
  const std::string* all[] = {&p.protocol, &p.username, &p.password, &p.hostname,
                              &p.port,     &p.pathname, &p.search,   &p.hash};
  return *all[i];
}

// The URL API getter values of a base URL, as the WPT harness reads them.
std::string base_component(const webshell::url::Url& u, int i) {
  switch (i) {
    case 0: return u.scheme;
    case 3: return u.host.value_or("");
    case 4: return u.port ? std::to_string(*u.port) : "";
    case 5: return u.path;
    case 6: return u.query.value_or("");
    case 7: return u.fragment.value_or("");
    default: return "";
  }
}

bool listed(const nlohmann::json& entry, const char* key, const std::string& component) {
  if (!entry.contains(key)) return false;
  for (const auto& v : entry.at(key)) {
    if (v == component) return true;
  }
  return false;
}

// The component pattern the WPT harness expects when expected_obj does not give it.
std::string expected_pattern(const nlohmann::json& entry, int i) {
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"username", {}},
      {"password", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  const std::string component = kComponents[i];
  const nlohmann::json& pattern = entry.at("pattern");
  std::optional<webshell::url::Url> base;
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
    base = webshell::url::parse(pattern[0].at("baseURL").get<std::string>());
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    base = webshell::url::parse(pattern[1].get<std::string>());
  }
  if (listed(entry, "exactly_empty_components", component)) return "";
  if (!pattern.empty() && pattern[0].is_object()) {
    if (pattern[0].contains(component) && !pattern[0].at(component).get<std::string>().empty()) {
      return pattern[0].at(component).get<std::string>();
    }
    for (const auto& earlier : kEarlier.at(component)) {
      if (pattern[0].contains(earlier)) return "*";
    }
  }
  if (base && component != "username" && component != "password") return base_component(*base, i);
  return "*";
}

// new URLPattern(...args): the overloads (input, baseURL, options) and (input, options), with
// WebIDL's conversions (an object passed as baseURL becomes "[object Object]"; a string passed
// as options is a TypeError).
PatternStatus construct(const nlohmann::json& args, std::optional<UrlPattern>& pattern) {
  PatternInput input = PatternInit{};
  std::optional<std::string> base;
  bool ignore_case = false;
  if (!args.empty()) input = input_from_json(args[0]);
  if (args.size() == 2) {
    if (args[1].is_string()) base = args[1].get<std::string>();
    else ignore_case = args[1].value("ignoreCase", false);
  } else if (args.size() == 3) {
    base = args[1].is_string() ? args[1].get<std::string>() : "[object Object]";
    if (!args[2].is_object()) return PatternStatus::kInvalid;
    ignore_case = args[2].value("ignoreCase", false);
  }
  return webshell::url::detail::create_pattern(input, base, ignore_case, pattern);
}

class UrlPatternData : public testing::TestWithParam<wpt::Case> {};

TEST_P(UrlPatternData, MatchesExpectation) {
  const nlohmann::json& entry = GetParam().data;
  std::optional<UrlPattern> pattern;
  const PatternStatus status = construct(entry.at("pattern"), pattern);
  if (status == PatternStatus::kUnsupported)
    GTEST_SKIP() << "beyond the subset: named or regexp groups, modifiers";
  if (entry.contains("expected_obj") && entry.at("expected_obj") == "error") {
    EXPECT_EQ(status, PatternStatus::kInvalid);
    return;
  }
  ASSERT_EQ(status, PatternStatus::kOk);

  for (int i = 0; i < 8; ++i) {
    std::string expected;
    if (entry.contains("expected_obj") && entry.at("expected_obj").contains(kComponents[i])) {
      expected = entry.at("expected_obj").at(kComponents[i]).get<std::string>();
    } else {
      expected = expected_pattern(entry, i);
    }
    EXPECT_EQ(component_of(*pattern, i), expected) << "component " << kComponents[i];
  }

  if (!entry.contains("inputs")) return;
  const nlohmann::json& inputs = entry.at("inputs");
  PatternInput match_input = PatternInit{};  // test() with no argument tests {}
  std::optional<std::string> match_base;
  if (!inputs.empty()) match_input = input_from_json(inputs[0]);
  if (inputs.size() > 1) match_base = inputs[1].get<std::string>();

  MatchResult result;
  const MatchStatus matched =
      webshell::url::detail::match_pattern(*pattern, match_input, match_base, &result);
  const nlohmann::json& expected_match = entry.at("expected_match");
  if (expected_match == "error") {
    EXPECT_EQ(matched, MatchStatus::kError);
    return;
  }
  ASSERT_EQ(matched == MatchStatus::kMatch, !expected_match.is_null()) << "test() result";
  if (std::holds_alternative<std::string>(match_input) && !match_base) {
    EXPECT_EQ(pattern->test(std::get<std::string>(match_input)), !expected_match.is_null())
        << "UrlPattern::test";
  }
  if (expected_match.is_null()) return;

  for (int i = 0; i < 8; ++i) {
    const std::string component = kComponents[i];
    std::string want_input;
    std::map<std::string, std::string> want_groups;
    if (expected_match.contains(component)) {
      want_input = expected_match.at(component).at("input").get<std::string>();
      for (const auto& [name, value] : expected_match.at(component).at("groups").items()) {
        want_groups[name] = value.is_null() ? "<undefined>" : value.get<std::string>();
      }
    } else if (!listed(entry, "exactly_empty_components", component)) {
      want_groups["0"] = "";
    }
    std::map<std::string, std::string> got_groups(result[i].groups.begin(), result[i].groups.end());
    EXPECT_EQ(result[i].input, want_input) << "exec() input of " << component;
    EXPECT_EQ(got_groups, want_groups) << "exec() groups of " << component;
  }
}

std::string name_of(const testing::TestParamInfo<wpt::Case>& info) {
  return "case" + std::to_string(info.param.index);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlPatternData, testing::ValuesIn(wpt::cases("urlpatterntestdata.json")),
                         name_of);

// How much of the data the subset covers; a drop means the compiler refuses more than it should.
TEST(UrlPatternData, SubsetCoverage) {
  int total = 0, in_subset = 0;
  for (const auto& c : wpt::cases("urlpatterntestdata.json")) {
    std::optional<UrlPattern> pattern;
    ++total;
    if (construct(c.data.at("pattern"), pattern) != PatternStatus::kUnsupported) ++in_subset;
  }
  std::cout << in_subset << " of " << total << " urlpatterntestdata cases are within the subset\n";
  EXPECT_EQ(total, 369);
  EXPECT_GE(in_subset, 150);
}

// ---- the remote origins of the access rules ---------------------------------------------------

struct OriginCase {
  const char* origin;
  const char* page;
  bool matches;
};

class RemoteOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(RemoteOrigin, Matches) {
  const OriginCase& c = GetParam();
  const auto pattern = webshell::url::compile_remote_origin(c.origin);
  ASSERT_TRUE(pattern) << c.origin;
  const auto page = webshell::url::parse_url(c.page);
  ASSERT_TRUE(page) << c.page;
  EXPECT_EQ(pattern->test(*page), c.matches) << c.origin << " against " << c.page;
  EXPECT_EQ(pattern->test(std::string_view(c.page)), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, RemoteOrigin,
    testing::Values(
        // The platform application's origin: any path, query, fragment.
        OriginCase{"https://app.velto.ir", "https://app.velto.ir/", true},
        OriginCase{"https://app.velto.ir", "https://app.velto.ir", true},
        OriginCase{"https://app.velto.ir", "https://app.velto.ir/app/ko-sketch?standalone=1&sv=1.1.0.10",
                   true},
        OriginCase{"https://app.velto.ir", "https://app.velto.ir/a/b/c?q#frag", true},
        OriginCase{"https://app.velto.ir", "https://app.velto.ir/?#", true},
        OriginCase{"https://app.velto.ir", "https://APP.Velto.IR:443/x", true},
        OriginCase{"https://app.velto.ir", "https://user:secret@app.velto.ir/x", true},
        OriginCase{"https://app.velto.ir", "http://app.velto.ir/", false},
        OriginCase{"https://app.velto.ir", "wss://app.velto.ir/", false},
        OriginCase{"https://app.velto.ir", "https://app.velto.ir:8443/", false},
        OriginCase{"https://app.velto.ir", "https://globe.velto.ir/", false},
        OriginCase{"https://app.velto.ir", "https://xapp.velto.ir/", false},
        OriginCase{"https://app.velto.ir", "https://app.velto.ir.evil.example/", false},
        OriginCase{"https://app.velto.ir", "https://evil.example/app.velto.ir", false},
        OriginCase{"https://app.velto.ir", "https://evil.example/?https://app.velto.ir", false},
        OriginCase{"https://app.velto.ir", "https://app.velto.ir@evil.example/", false},
        OriginCase{"https://app.velto.ir/", "https://app.velto.ir/deep/path", true},
        // A ".." after a wildcard takes the literal before it away, as the standard's "/-" prefix
        // trick gives; it must not fail the compile.
        OriginCase{"https://app.velto.ir/*x/..", "https://app.velto.ir/deep/path", true},
        OriginCase{"https://app.velto.ir/*x/..", "http://app.velto.ir/deep/path", false},
        // The globe app's origin.
        OriginCase{"https://globe.velto.ir", "https://globe.velto.ir/map?x=1", true},
        OriginCase{"https://globe.velto.ir", "https://app.velto.ir/", false},
        // Any subdomain of the platform's domain, at any depth; not the domain itself.
        OriginCase{"https://*.velto.ir", "https://app.velto.ir/x?y#z", true},
        OriginCase{"https://*.velto.ir", "https://a.b.velto.ir/", true},
        OriginCase{"https://*.velto.ir", "https://velto.ir/", false},
        OriginCase{"https://*.velto.ir", "https://evilvelto.ir/", false},
        OriginCase{"https://*.velto.ir", "https://app.velto.ir.evil.example/", false},
        OriginCase{"https://*.velto.ir", "https://velto.ir.evil.example/", false},
        OriginCase{"https://*.velto.ir", "http://app.velto.ir/", false},
        OriginCase{"https://*.velto.ir", "https://app.velto.ir:8443/", false},
        // "*" is the standard's "(.*)", which may match nothing: a host with an empty first
        // label matches too (no page can have one; DNS refuses empty labels).
        OriginCase{"https://*.velto.ir", "https://.velto.ir/", true},
        // The test build: the platform host carries a port, which must then match exactly.
        OriginCase{"https://app.velto.localhost:18443",
                   "https://app.velto.localhost:18443/app/ko-sketch?s=1#h", true},
        OriginCase{"https://app.velto.localhost:18443", "https://app.velto.localhost/", false},
        OriginCase{"https://app.velto.localhost:18443", "https://app.velto.localhost:18444/", false},
        OriginCase{"https://app.velto.localhost:18443", "http://app.velto.localhost:18443/", false},
        OriginCase{"https://*.velto.localhost", "https://app.velto.localhost/", true},
        OriginCase{"https://*.velto.localhost", "https://app.velto.localhost:18443/", false}));

TEST(RemoteOrigin, NormalisedComponents) {
  const auto p = webshell::url::compile_remote_origin("https://*.velto.ir");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->protocol, "https");
  EXPECT_EQ(p->username, "*");
  EXPECT_EQ(p->password, "*");
  EXPECT_EQ(p->hostname, "*.velto.ir");
  EXPECT_EQ(p->port, "");
  EXPECT_EQ(p->pathname, "*");
  EXPECT_EQ(p->search, "*");
  EXPECT_EQ(p->hash, "*");
  const auto q = webshell::url::compile_remote_origin("https://app.velto.localhost:18443");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->hostname, "app.velto.localhost");
  EXPECT_EQ(q->port, "18443");
}

TEST(UrlPattern, DotSegmentsAfterAWildcard) {
  for (const auto& [pattern, pathname] :
       {std::pair{"https://h/*x/..", "/*"}, std::pair{"https://h/a*x/..", "/a*"}}) {
    const auto p = UrlPattern::compile(pattern);
    ASSERT_TRUE(p) << pattern;
    EXPECT_EQ(p->pathname, pathname) << pattern;
  }
}

TEST(RemoteOrigin, RefusesWhatIsNoOrigin) {
  for (const char* bad :
       {"", "app.velto.ir", "/app", "https://", "https://:443", "https://app.velto.ir:99999",
        "https://:name.velto.ir", "https://app.velto.ir/(\\d+)"}) {
    EXPECT_FALSE(webshell::url::compile_remote_origin(bad)) << bad;
  }
}

// The string a naive caller might build does not mean "any query": the standard reads the "?"
// after "*" as a modifier, which the subset refuses.
TEST(UrlPattern, ModifierAfterWildcardIsRefused) {
  EXPECT_FALSE(UrlPattern::compile("https://app.velto.ir/*?*#*"));
  const auto p = UrlPattern::compile("https://app.velto.ir/*");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->search, "*");
  EXPECT_TRUE(p->test("https://app.velto.ir/a?b#c"));
  EXPECT_FALSE(p->test("https://app.velto.ir:444/a"));
  EXPECT_FALSE(p->test("not a url"));
}

}  // namespace
