// What the main window opens and what its page is told, for command lines and locales good
// and bad: the start address, __VT_PANEL_URL, __VT_BOOT_LANG and the window title. Bad input
// falls back to the panel address silently, and nothing makes start-up crash.
#include "startup_fixture.h"

namespace velto::test {
namespace {

const std::string kPanelPath = "/app/ko-sketch?standalone=1&sv=1.1.0.10";

struct AddressCase {
  std::string name;
  std::vector<std::string> args;
  Env env;
  std::string panel_url;  // empty: the built-in panel address
  std::string path;  // what the main window asks the platform for
  std::string boot_lang;
  std::string title;
  bool silent = false;  // a rejected argument: nothing may be printed about it
};
// Cases print as their names in test listings.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

std::string port() { return std::to_string(test_port()); }

std::vector<AddressCase> cases() {
  const std::string host = platform_host();
  const std::string deep = "https://" + host + "/app/ko-sketch/deep?x=1#top";
  const std::string caps = "https://APP.VELTO.LOCALHOST:" + port() + "/app/ko-sketch?caps=1";
  const std::string user = "https://someone@" + host + "/app/ko-sketch?u=1";
  return {
      {"NoArgumentNoLocale", {}, {}, "", kPanelPath, "", kEnglishTitle},
      {"PersianLocale", {}, {{"LANG", "fa_IR.UTF-8"}}, "", kPanelPath, "fa", kPersianTitle},
      {"LanguageListDecidesTheTitle",
       {},
       {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}},
       "",
       kPanelPath,
       "en",
       kPersianTitle},
      {"CLocaleKeepsTheTitleEnglish",
       {},
       {{"LC_ALL", "C.UTF-8"}, {"LANG", "fa_IR.UTF-8"}},
       "",
       kPanelPath,
       "fa",
       kEnglishTitle},
      {"OtherPathOnThePlatformHost", {deep}, {}, deep, "/app/ko-sketch/deep?x=1", "", kEnglishTitle},
      {"CapitalHostKeptAsGiven", {caps}, {}, caps, "/app/ko-sketch?caps=1", "", kEnglishTitle},
      {"UserNameAccepted", {user}, {}, user, "/app/ko-sketch?u=1", "", kEnglishTitle},
      // Rejected arguments: the panel address, and not a word about it.
      {"NotAnAddress", {"not a url"}, {}, "", kPanelPath, "", kEnglishTitle, true},
      {"EmptyArgument", {""}, {}, "", kPanelPath, "", kEnglishTitle, true},
      {"PlainHttp", {"http://" + host + "/app/ko-sketch"}, {}, "", kPanelPath, "", kEnglishTitle, true},
      {"OtherHost",
       {"https://globe.velto.localhost:" + port() + "/app/ko-sketch"},
       {},
       "",
       kPanelPath,
       "",
       kEnglishTitle,
       true},
      {"HostThatEndsLikeThePlatformHost",
       {"https://xapp.velto.localhost:" + port() + "/"},
       {},
       "",
       kPanelPath,
       "",
       kEnglishTitle,
       true},
      {"AppScheme", {"app://localhost/index.html"}, {}, "", kPanelPath, "", kEnglishTitle, true},
      {"ScriptAddress", {"javascript:alert(1)"}, {}, "", kPanelPath, "", kEnglishTitle, true},
      {"NotUtf8Argument",
       {std::string("https://\xff\xfe/\x80")},
       {},
       "",
       kPanelPath,
       "",
       kEnglishTitle,
       true},
      {"HugeArgument",
       {"https://" + std::string(100000, 'a') + ".localhost/"},
       {},
       "",
       kPanelPath,
       "",
       kEnglishTitle,
       true},
      {"OnlyTheFirstArgumentCounts", {"garbage", deep}, {}, "", kPanelPath, "", kEnglishTitle, true},
      // Locale values that are not UTF-8 count as unset.
      {"NotUtf8Lang", {}, {{"LANG", std::string("fa\xff_IR")}}, "", kPanelPath, "", kEnglishTitle},
      {"NotUtf8LcAllPassedOver",
       {},
       {{"LC_ALL", std::string("\xc3")}, {"LANG", "fa_IR.UTF-8"}},
       "",
       kPanelPath,
       "fa",
       kPersianTitle},
      {"NotUtf8LanguageList",
       {},
       {{"LANGUAGE", std::string("en\xff")}, {"LANG", "fa_IR.UTF-8"}},
       "",
       kPanelPath,
       "fa",
       kPersianTitle},
  };
}

class StartAddressTest : public StartupTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(StartAddressTest, MainWindowOpensAndIsTold) {
  const AddressCase& c = GetParam();
  auto p = start(c.args, c.env);

  auto globals = wait_report("globals");
  ASSERT_TRUE(globals) << p->describe();
  const auto& g = globals->data;
  EXPECT_EQ(g["panel_url"], c.panel_url.empty() ? panel_url() : c.panel_url) << g.dump();
  EXPECT_EQ(g["boot_lang"], c.boot_lang) << g.dump();
  EXPECT_EQ(g["splash_lang_type"], "undefined") << "the splash's global is the splash's alone";
  EXPECT_EQ(g["desktop"], true) << "the desktop bridge script runs after the globals";

  auto requests = platform.requests("GET", "/app/ko-sketch");
  auto deep = platform.requests("GET", "/app/ko-sketch/deep");
  requests.insert(requests.end(), deep.begin(), deep.end());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, c.path);

  auto splash = wait_window(*p, is_splash);
  ASSERT_TRUE(splash) << p->describe();
  EXPECT_EQ(splash->name, c.title);

  EXPECT_TRUE(p->running()) << p->describe();
  if (c.silent) {
    EXPECT_EQ(join(own_error_lines(*p)), "") << p->describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartAddressTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The web engine's rendering switches: set to "1" when unset, kept as they are otherwise.
struct EngineEnvCase {
  std::string name;
  Env env;
  std::string dmabuf, compositing;
};
// Cases print as their names in test listings.
void PrintTo(const EngineEnvCase& c, std::ostream* os) { *os << c.name; }

class EngineEnvTest : public StartupTest, public ::testing::WithParamInterface<EngineEnvCase> {};

TEST_P(EngineEnvTest, WebEngineProcessesInheritTheDefaults) {
  const EngineEnvCase& c = GetParam();
  Env env = c.env;
  env["LANG"] = "C.UTF-8";
  auto p = start({}, env);
  ASSERT_TRUE(wait_report("globals")) << p->describe();

  std::optional<std::map<std::string, std::string>> seen;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& child : child_processes(p->pid()))
          if (child.name.starts_with("WebKitWebProces")) seen = start_environment(child.pid);
        return seen.has_value();
      },
      10s));
  auto value = [&](const char* var) {
    auto it = seen->find(var);
    return it == seen->end() ? std::string("(unset)") : it->second;
  };
  EXPECT_EQ(value("WEBKIT_DISABLE_DMABUF_RENDERER"), c.dmabuf);
  EXPECT_EQ(value("WEBKIT_DISABLE_COMPOSITING_MODE"), c.compositing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineEnvTest,
    ::testing::Values(EngineEnvCase{"BothUnset", {}, "1", "1"},
                      EngineEnvCase{"ZeroKept", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, "0", "1"},
                      EngineEnvCase{"EmptyKept",
                                    {{"WEBKIT_DISABLE_DMABUF_RENDERER", ""},
                                     {"WEBKIT_DISABLE_COMPOSITING_MODE", "yes"}},
                                    "",
                                    "yes"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velto::test
