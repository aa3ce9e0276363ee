#include "context/capability.h"

#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "context/capability_data.h"
#include "velto/build_settings.h"
#include "webshell/shell.h"

namespace velto {
namespace {

using nlohmann::json;
using webshell::Error;
using webshell::Expected;

std::string permission_suffix(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_' || c == ':' || c == '.') c = '-';
  return out;
}

Expected<std::vector<std::string>> string_list(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::vector<std::string>{};
  if (!it->is_array()) return Error{std::string("capability: \"") + key + "\" is not a list"};
  std::vector<std::string> out;
  for (const json& v : *it) {
    if (!v.is_string()) return Error{std::string("capability: \"") + key + "\" holds a non-text"};
    out.push_back(v.get<std::string>());
  }
  return out;
}

// "${NAME}" becomes the build setting of that name.
Expected<std::string> fill_settings(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kSettings[] = {
      {"PLATFORM_HOST", settings::PLATFORM_HOST},
      {"PLATFORM_DOMAIN", settings::PLATFORM_DOMAIN},
      {"GLOBE_HOST", settings::GLOBE_HOST},
  };
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("${", pos);
    out.append(text.substr(pos, open == std::string_view::npos ? open : open - pos));
    if (open == std::string_view::npos) return out;
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) return Error{"capability: unclosed ${ in " + std::string(text)};
    const std::string_view name = text.substr(open + 2, close - open - 2);
    bool found = false;
    for (auto [key, value] : kSettings) {
      if (key == name) {
        out.append(value);
        found = true;
      }
    }
    if (!found) return Error{"capability: unknown setting " + std::string(name)};
    pos = close + 1;
  }
}

// The allowed and denied commands that one permission reference brings.
Expected<const CommandPermission*> find_permission(const PermissionManifest& manifest,
                                                   std::string_view key, std::string_view id) {
  for (const CommandPermission& p : manifest.permissions)
    if (p.identifier == id) return &p;
  return Error{"capability: unknown permission " + std::string(key) + ":" + std::string(id)};
}

webshell::Status collect(const PermissionManifests& manifests, std::string_view reference,
                         std::set<std::string>& allow, std::set<std::string>& deny) {
  std::string_view key = kAppAclKey, id = reference;
  if (const std::size_t colon = reference.find(':'); colon != std::string_view::npos) {
    key = reference.substr(0, colon);
    id = reference.substr(colon + 1);
  }
  auto m = manifests.find(key);
  if (m == manifests.end()) return Error{"capability: unknown permission list " + std::string(key)};
  std::vector<std::string_view> ids;
  if (id == "default") ids.assign(m->second.default_set.begin(), m->second.default_set.end());
  else ids.push_back(id);
  for (std::string_view one : ids) {
    auto p = find_permission(m->second, key, one);
    if (!p) return p.error();
    allow.insert((*p)->allow.begin(), (*p)->allow.end());
    deny.insert((*p)->deny.begin(), (*p)->deny.end());
  }
  return {};
}

Expected<std::vector<webshell::url::Glob>> compile_globs(const std::vector<std::string>& patterns) {
  std::vector<webshell::url::Glob> out;
  for (const std::string& p : patterns) {
    auto g = webshell::url::Glob::compile(p);
    if (!g) return Error{"capability: bad label pattern " + p};
    out.push_back(std::move(*g));
  }
  return out;
}

Expected<std::vector<webshell::CommandGrant>> make_grants(const ShellCapability& capability) {
  std::vector<webshell::CommandGrant> grants;
  auto add = [&](webshell::GrantContext context) -> webshell::Status {
    auto windows = compile_globs(capability.windows);
    if (!windows) return windows.error();
    auto webviews = compile_globs(capability.webviews);
    if (!webviews) return webviews.error();
    grants.push_back(
        webshell::CommandGrant{std::move(*windows), std::move(*webviews), std::move(context)});
    return {};
  };
  if (capability.local) {
    if (auto s = add(webshell::LocalContext{}); !s) return s.error();
  }
  for (const std::string& origin : capability.remote_origins) {
    // Every path, query and fragment of the origin.
    auto pattern = webshell::url::compile_remote_origin(origin);
    if (!pattern) return Error{"capability: bad remote origin " + origin};
    if (auto s = add(webshell::RemoteContext{std::move(*pattern), origin}); !s) return s.error();
  }
  return grants;
}

}  // namespace

Expected<PermissionManifest> parse_app_manifest(std::string_view json_text) {
  const json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error{"app commands: not a JSON object"};
  auto commands = string_list(doc, "commands");
  if (!commands) return commands.error();
  PermissionManifest manifest;
  for (const std::string& name : *commands) {
    if (name.empty()) return Error{"app commands: empty command name"};
    const std::string suffix = permission_suffix(name);
    manifest.permissions.push_back({"allow-" + suffix, {name}, {}});
    manifest.permissions.push_back({"deny-" + suffix, {}, {name}});
  }
  return manifest;
}

PermissionManifest core_manifest() {
  PermissionManifest manifest;
  for (std::string_view name : webshell::builtin_command_names()) {
    std::string id = "allow-" + permission_suffix(name);
    manifest.default_set.push_back(id);
    manifest.permissions.push_back({std::move(id), {std::string(name)}, {}});
  }
  return manifest;
}

Expected<ShellCapability> parse_capability(std::string_view json_text) {
  const json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error{"capability: not a JSON object"};
  ShellCapability cap;
  if (auto id = doc.find("identifier"); id != doc.end() && id->is_string())
    cap.identifier = id->get<std::string>();
  if (auto local = doc.find("local"); local != doc.end()) {
    if (!local->is_boolean()) return Error{"capability: \"local\" is not true or false"};
    cap.local = local->get<bool>();
  }
  auto remote = string_list(doc, "remote");
  if (!remote) return remote.error();
  for (const std::string& r : *remote) {
    auto filled = fill_settings(r);
    if (!filled) return filled.error();
    cap.remote_origins.push_back(std::move(*filled));
  }
  auto windows = string_list(doc, "windows");
  if (!windows) return windows.error();
  cap.windows = std::move(*windows);
  auto webviews = string_list(doc, "webviews");
  if (!webviews) return webviews.error();
  cap.webviews = std::move(*webviews);
  auto permissions = string_list(doc, "permissions");
  if (!permissions) return permissions.error();
  cap.permissions = std::move(*permissions);
  return cap;
}

Expected<webshell::AccessControl> resolve_access(const ShellCapability& capability,
                                                 const PermissionManifests& manifests) {
  std::set<std::string> allow, deny;
  for (const std::string& reference : capability.permissions)
    if (auto s = collect(manifests, reference, allow, deny); !s) return s.error();

  webshell::AccessControl control;
  control.app_acl = true;
  for (const std::string& command : allow) {
    auto grants = make_grants(capability);
    if (!grants) return grants.error();
    control.allowed.emplace(command, std::move(*grants));
  }
  for (const std::string& command : deny) {
    auto grants = make_grants(capability);
    if (!grants) return grants.error();
    control.denied.emplace(command, std::move(*grants));
  }
  return control;
}

AccessRules built_in_access_rules() {
  auto app = parse_app_manifest(kAppCommandsJson);
  if (!app) webshell::fatal(app.error().message);
  AccessRules rules;
  rules.manifests.emplace(std::string(kAppAclKey), std::move(*app));
  rules.manifests.emplace(std::string(kCoreAclKey), core_manifest());

  auto capability = parse_capability(kCapabilityJson);
  if (!capability) webshell::fatal(capability.error().message);
  auto control = resolve_access(*capability, rules.manifests);
  if (!control) webshell::fatal(control.error().message);
  rules.control = std::make_shared<const webshell::AccessControl>(std::move(*control));
  return rules;
}

}  // namespace velto
