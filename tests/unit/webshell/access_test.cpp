#include "webshell/access.h"

#include <gtest/gtest.h>

namespace webshell {
namespace {

std::vector<url::Glob> globs(std::initializer_list<const char*> patterns) {
  std::vector<url::Glob> out;
  for (const char* p : patterns) out.push_back(*url::Glob::compile(p));
  return out;
}

CommandGrant local_grant(std::initializer_list<const char*> windows) {
  return CommandGrant{globs(windows), {}, LocalContext{}};
}

CommandGrant remote_grant(const char* pattern, std::initializer_list<const char*> windows,
                          std::initializer_list<const char*> webviews = {}) {
  auto compiled = url::UrlPattern::compile(pattern);
  EXPECT_TRUE(compiled.has_value()) << pattern;
  return CommandGrant{globs(windows), globs(webviews), RemoteContext{*compiled, pattern}};
}

// The grants of one command: local first, then two remote origins.
AccessControl rules() {
  AccessControl acl;
  acl.allowed["cmd"] = {local_grant({"main", "battle-*"}),
                        remote_grant("https://app.example/*", {"main", "battle-*"}),
                        remote_grant("https://*.example/*", {"main"})};
  acl.allowed["views"] = {remote_grant("https://app.example/*", {}, {"panel-*"})};
  acl.allowed["nobody"] = {remote_grant("https://app.example/*", {}, {})};
  acl.allowed["denied"] = {local_grant({"*"})};
  acl.denied["denied"] = {local_grant({"main"})};
  return acl;
}

struct Case {
  const char* command;
  const char* window;
  const char* webview;
  const char* page;
  bool local;
  int grant;  // index into the command's grants, -1: refused
};

TEST(AccessControl, FirstMatchingGrantInListOrder) {
  const AccessControl acl = rules();
  const Case cases[] = {
      // Local grants match only local pages.
      {"cmd", "main", "main", "app://localhost/index.html", true, 0},
      {"cmd", "battle-", "battle-", "app://localhost/index.html", true, 0},
      {"cmd", "battle-7", "battle-7", "app://localhost/x", true, 0},
      {"cmd", "splash", "splash", "app://localhost/splash.html", true, -1},
      // Remote grants match only remote pages that their pattern accepts.
      {"cmd", "main", "main", "https://app.example/any/path", false, 1},
      {"cmd", "battle-1", "battle-1", "https://app.example/", false, 1},
      {"cmd", "main", "main", "https://globe.example/", false, 2},
      {"cmd", "battle-1", "battle-1", "https://globe.example/", false, -1},
      {"cmd", "main", "main", "https://example/", false, -1},
      {"cmd", "main", "main", "http://app.example/", false, -1},
      {"cmd", "main", "main", "https://app.example.evil/", false, -1},
      {"cmd", "main", "main", "https://evil.test/", false, -1},
      // A remote address never counts as local, nor a local one as remote.
      {"cmd", "main", "main", "https://app.example/", true, 0},
      {"cmd", "Main", "Main", "https://app.example/", false, -1},
      {"cmd", "main ", "main ", "https://app.example/", false, -1},
      // Web-view patterns or window patterns: either list may admit the caller.
      {"views", "main", "panel-1", "https://app.example/", false, 0},
      {"views", "panel-1", "main", "https://app.example/", false, -1},
      {"nobody", "main", "main", "https://app.example/", false, -1},
      // Names are compared whole.
      {"CMD", "main", "main", "https://app.example/", false, -1},
      {"cmd ", "main", "main", "https://app.example/", false, -1},
      {"unknown", "main", "main", "app://localhost/", true, -1},
      // A matching denial wins over any grant.
      {"denied", "main", "main", "app://localhost/", true, -1},
      {"denied", "other", "other", "app://localhost/", true, 0},
  };
  for (const Case& c : cases) {
    auto page = url::parse_url(c.page);
    ASSERT_TRUE(page.has_value()) << c.page;
    const CommandGrant* got = acl.check(c.command, c.window, c.webview, *page, c.local);
    SCOPED_TRACE(std::string(c.command) + " from " + c.window + " on " + c.page);
    if (c.grant < 0) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got, &acl.allowed.at(c.command)[c.grant]);
    }
  }
}

}  // namespace
}  // namespace webshell
