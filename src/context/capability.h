// The capability that grants the page commands, and the access rules resolved from it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/access.h"
#include "webshell/expected.h"
#include "webshell/url/pattern.h"

namespace velto {

// Key of the application's own permission list.
inline constexpr std::string_view kAppAclKey = "__app-acl__";
// Key of the shell's built-in commands; its default set holds all that the shell offers.
inline constexpr std::string_view kCoreAclKey = "core";

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionManifest {
  std::vector<std::string> default_set;  // permission identifiers
  std::vector<CommandPermission> permissions;
};

using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

struct ShellCapability {
  std::string identifier;
  bool local = false;  // the shell's own pages
  std::vector<std::string> remote_origins;  // build settings already filled in
  std::vector<std::string> windows;  // window-label globs
  std::vector<std::string> webviews;  // web-view-label globs
  // "allow-…" of the application's list, or "<manifest>:<permission>" ("core:default").
  std::vector<std::string> permissions;
};

struct AccessRules {
  PermissionManifests manifests;
  std::shared_ptr<const webshell::AccessControl> control;
};

// The application's permission list from the list of its command names: "allow-" and "deny-"
// followed by the name with "_" turned into "-", each naming exactly that command.
webshell::Expected<PermissionManifest> parse_app_manifest(std::string_view json_text);
// The built-in commands of the shell, one allow permission each, all in the default set.
PermissionManifest core_manifest();
// The capability, with "${PLATFORM_HOST}", "${GLOBE_HOST}" and "${PLATFORM_DOMAIN}" replaced by
// this build's settings.
webshell::Expected<ShellCapability> parse_capability(std::string_view json_text);

// One grant per context for every allowed command: Local first (when granted), then one Remote
// grant per origin in order; each grant holds its own compiled patterns.
webshell::Expected<webshell::AccessControl> resolve_access(const ShellCapability& capability,
                                                           const PermissionManifests& manifests);

// The rules of this program, from the capability compiled in from config/. Any failure is
// fatal: the built-in data always builds.
AccessRules built_in_access_rules();

}  // namespace velto
