#include "context/capability.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "context/app_context.h"
#include "velto/build_settings.h"
#include "webshell/shell.h"
#include "webshell/url/url.h"

namespace velto {
namespace {

const webshell::AccessControl& rules() {
  static const AccessRules built = built_in_access_rules();
  return *built.control;
}

const std::vector<std::string>& app_commands() {
  static const std::vector<std::string> names = {"lumo_devtools",
                                                 "lumo_private_window",
                                                 "lumo_set_options",
                                                 "velto_app_ready",
                                                 "velto_gate_open",
                                                 "velto_gate_show",
                                                 "velto_open_app_window",
                                                 "velto_open_window",
                                                 "velto_window_ctl",
                                                 "tts_available",
                                                 "tts_speak",
                                                 "tts_stop",
                                                 "velto_signin_forget",
                                                 "velto_signin_forget_here",
                                                 "velto_signin_mint",
                                                 "velto_signin_share",
                                                 "velto_signin_state",
                                                 "velto_update_begin",
                                                 "velto_update_chunk",
                                                 "velto_update_install",
                                                 "velto_torvan_begin",
                                                 "velto_torvan_chunk",
                                                 "velto_torvan_cancel",
                                                 "velto_torvan_install",
                                                 "velto_torvan_installed",
                                                 "velto_torvan_launch",
                                                 "velto_rd_info",
                                                 "velto_rd_new_password",
                                                 "velto_rd_set_password",
                                                 "velto_rd_start"};
  return names;
}

std::vector<std::string> every_command() {
  std::vector<std::string> all = app_commands();
  for (std::string_view b : webshell::builtin_command_names()) all.emplace_back(b);
  return all;
}

// The build's addresses, split so that tests can vary host and port.
std::string platform() { return std::string("https://") + settings::PLATFORM_HOST; }
std::string globe() { return std::string("https://") + settings::GLOBE_HOST; }
std::string domain() { return settings::PLATFORM_DOMAIN; }
std::string platform_hostname() {
  const std::string host = settings::PLATFORM_HOST;
  return host.substr(0, host.find(':'));
}
std::string platform_port_suffix() {
  const std::string host = settings::PLATFORM_HOST;
  const auto colon = host.find(':');
  return colon == std::string::npos ? "" : host.substr(colon);
}

bool granted(std::string_view command, std::string_view label, const std::string& page, bool local) {
  auto url = webshell::url::parse(page);
  EXPECT_TRUE(url.has_value()) << page;
  if (!url) return false;
  return rules().check(command, label, label, *url, local) != nullptr;
}

struct Call {
  std::string what;
  std::string label;
  std::string page;
  bool local;
  bool expected;
};

std::vector<Call> calls() {
  const std::string panel = platform() + "/app/ko-sketch?standalone=1&sv=1.1.0.10";
  return {
      // the panel's own origin at any path, query and fragment
      {"panel address", "main", panel, false, true},
      {"origin alone", "main", platform(), false, true},
      {"root", "main", platform() + "/", false, true},
      {"deep path, query, fragment", "main", platform() + "/a/b/c?x=1&y=%20#frag", false, true},
      {"empty query and fragment", "main", platform() + "/app?#", false, true},
      {"globe app", "main", globe() + "/world?z=3", false, true},
      {"platform subdomain", "main", "https://shop." + domain() + "/cart", false, true},
      {"nested subdomain", "main", "https://a.b." + domain() + "/", false, true},
      // outside the three origins
      {"another host", "main", "https://example.com/app/ko-sketch", false, false},
      {"bare platform domain", "main", "https://" + domain() + "/", false, false},
      {"plain http", "main", "http://" + std::string(settings::PLATFORM_HOST) + "/", false, false},
      {"plain http subdomain", "main", "http://shop." + domain() + "/", false, false},
      {"platform host as a prefix", "main",
       "https://" + platform_hostname() + ".evil.example" + platform_port_suffix() + "/", false, false},
      {"domain as a suffix of another name", "main", "https://evil" + domain() + "/", false, false},
      {"platform host on another port", "main", "https://" + platform_hostname() + ":1/", false, false},
      {"subdomain on another port", "main", "https://shop." + domain() + ":1/", false, false},
      {"websocket on the platform host", "main", "wss://" + std::string(settings::PLATFORM_HOST) + "/",
       false, false},
      // the shell's own pages
      {"placeholder page", "main", "app://localhost/index.html", true, true},
      {"own page taken as remote", "main", "app://localhost/index.html", false, false},
      {"splash window", "splash", "app://localhost/splash.html", true, false},
      // window labels
      {"splash label on the panel", "splash", panel, false, false},
      {"default extra window", "velto-game", panel, false, false},
      {"battle prefix alone", "velto-battle-", panel, false, true},
      {"battle window", "velto-battle-42", panel, false, true},
      {"battle without hyphen", "velto-battle", panel, false, false},
      {"private window", "private-x", panel, false, true},
      {"private prefix alone", "private-", panel, false, true},
      {"private window, local page", "private-notes", "app://localhost/index.html", true, true},
      {"main in capitals", "Main", panel, false, false},
      {"main with more", "main2", panel, false, false},
      {"main with a prefix", "xmain", panel, false, false},
      {"empty label", "", panel, false, false},
  };
}

TEST(Capability, GrantsByLabelAndPage) {
  const std::vector<std::string> commands = every_command();
  for (const Call& call : calls()) {
    SCOPED_TRACE(call.what + ": " + call.label + " @ " + call.page);
    for (const std::string& command : commands)
      EXPECT_EQ(granted(command, call.label, call.page, call.local), call.expected) << command;
  }
}

TEST(Capability, CoversEveryAppCommandAndEveryOfferedBuiltin) {
  const std::vector<std::string> commands = every_command();
  EXPECT_EQ(rules().allowed.size(), commands.size());
  for (const std::string& command : commands) EXPECT_TRUE(rules().allowed.contains(command)) << command;
  EXPECT_TRUE(rules().denied.empty());
  EXPECT_TRUE(rules().app_acl);
}

TEST(Capability, EachCommandHasLocalThenOneGrantPerOrigin) {
  const std::vector<std::string> origins = {platform(), globe(), "https://*." + domain()};
  for (const auto& [command, grants] : rules().allowed) {
    SCOPED_TRACE(command);
    ASSERT_EQ(grants.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<webshell::LocalContext>(grants[0].context));
    for (std::size_t i = 0; i < origins.size(); ++i) {
      const auto* remote = std::get_if<webshell::RemoteContext>(&grants[i + 1].context);
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->source, origins[i]);
    }
    for (const webshell::CommandGrant& g : grants) {
      EXPECT_TRUE(g.webviews.empty());
      ASSERT_EQ(g.windows.size(), 3u);
      EXPECT_EQ(g.windows[0].source(), "main");
      EXPECT_EQ(g.windows[1].source(), "velto-battle-*");
      EXPECT_EQ(g.windows[2].source(), "private-*");
    }
  }
}

// Pages change their windows only through the application's own window commands.
TEST(Capability, RefusesWhatTheShellDoesNotOffer) {
  const std::string panel = platform() + "/app/ko-sketch";
  for (std::string_view command :
       {"shell:window.set_size", "shell:window.close", "shell:window.set_position",
        "shell:window.minimize", "shell:webview.create", "shell:app.hide", "velto_unknown",
        "VELTO_APP_READY", "velto_app_ready ", ""})
    EXPECT_FALSE(granted(command, "main", panel, false)) << command;
}

TEST(Capability, AppPermissionList) {
  const PermissionManifests& m = built_in_access_rules().manifests;
  ASSERT_TRUE(m.contains(kAppAclKey));
  ASSERT_TRUE(m.contains(kCoreAclKey));
  const PermissionManifest& app = m.find(kAppAclKey)->second;
  EXPECT_TRUE(app.default_set.empty());
  EXPECT_EQ(app.permissions.size(), 2 * app_commands().size());
  auto find = [&](std::string_view id) -> const CommandPermission* {
    for (const CommandPermission& p : app.permissions)
      if (p.identifier == id) return &p;
    return nullptr;
  };
  for (const std::string& command : app_commands()) {
    std::string suffix = command;
    for (char& c : suffix) c = c == '_' ? '-' : c;
    const CommandPermission* allow = find("allow-" + suffix);
    const CommandPermission* deny = find("deny-" + suffix);
    ASSERT_NE(allow, nullptr) << command;
    ASSERT_NE(deny, nullptr) << command;
    EXPECT_EQ(allow->allow, std::vector<std::string>{command});
    EXPECT_TRUE(allow->deny.empty());
    EXPECT_EQ(deny->deny, std::vector<std::string>{command});
    EXPECT_TRUE(deny->allow.empty());
  }
  EXPECT_EQ(m.find(kCoreAclKey)->second.default_set.size(), webshell::builtin_command_names().size());
}

PermissionManifests test_manifests() {
  PermissionManifests m;
  m.emplace(std::string(kAppAclKey), *parse_app_manifest(R"({"commands": ["do_it", "do_that"]})"));
  m.emplace(std::string(kCoreAclKey), core_manifest());
  return m;
}

TEST(Capability, ResolvesDenialsAndOnlyTheNamedPermissions) {
  auto cap = parse_capability(R"({"local": false, "remote": ["https://${PLATFORM_HOST}"],
      "windows": ["w-*"], "permissions": ["allow-do-it", "deny-do-that"]})");
  ASSERT_TRUE(cap.ok()) << cap.error().message;
  auto control = resolve_access(*cap, test_manifests());
  ASSERT_TRUE(control.ok()) << control.error().message;
  EXPECT_EQ(control->allowed.size(), 1u);
  EXPECT_TRUE(control->allowed.contains("do_it"));
  EXPECT_TRUE(control->denied.contains("do_that"));
  ASSERT_EQ(control->allowed.find("do_it")->second.size(), 1u);  // no local grant
  auto page = webshell::url::parse(platform() + "/x");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(control->check("do_it", "w-1", "w-1", *page, false), nullptr);
  EXPECT_EQ(control->check("do_it", "w-1", "w-1", *page, true), nullptr);
  EXPECT_EQ(control->check("do_that", "w-1", "w-1", *page, false), nullptr);
}

TEST(Capability, BadDataIsAnError) {
  const std::string_view capabilities[] = {
      "not json",
      "[]",
      R"({"remote": "https://x"})",
      R"({"remote": [1]})",
      R"({"local": "yes"})",
      R"({"remote": ["https://${NO_SUCH_SETTING}"]})",
      R"({"remote": ["https://${PLATFORM_HOST"]})",
  };
  for (std::string_view text : capabilities) EXPECT_FALSE(parse_capability(text).ok()) << text;

  const std::pair<std::string_view, std::string_view> unresolvable[] = {
      {"unknown permission", R"({"local": true, "windows": ["main"], "permissions": ["allow-nope"]})"},
      {"unknown list", R"({"local": true, "windows": ["main"], "permissions": ["other:default"]})"},
      {"origin that does not compile", R"({"remote": ["https://[::1"], "windows": ["main"],
          "permissions": ["allow-do-it"]})"},
      {"origin without a host", R"({"remote": ["*"], "windows": ["main"],
          "permissions": ["allow-do-it"]})"},
  };
  for (const auto& [what, text] : unresolvable) {
    auto cap = parse_capability(text);
    ASSERT_TRUE(cap.ok()) << what;
    EXPECT_FALSE(resolve_access(*cap, test_manifests()).ok()) << what;
  }
  EXPECT_FALSE(parse_app_manifest(R"({"commands": "x"})").ok());
  EXPECT_FALSE(parse_app_manifest(R"({"commands": [""]})").ok());
}

}  // namespace
}  // namespace velto
