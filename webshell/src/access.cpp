#include "webshell/access.h"

#include <algorithm>

namespace webshell {
namespace {

bool context_matches(const CommandGrant& grant, const url::Url& page, bool local) {
  if (std::holds_alternative<LocalContext>(grant.context)) return local;
  return !local && std::get<RemoteContext>(grant.context).pattern.test(page);
}

bool caller_matches(const CommandGrant& grant, std::string_view window_label,
                    std::string_view webview_label) {
  auto matches = [](const std::vector<url::Glob>& globs, std::string_view label) {
    return std::any_of(globs.begin(), globs.end(), [&](const url::Glob& g) { return g.matches(label); });
  };
  return matches(grant.webviews, webview_label) || matches(grant.windows, window_label);
}

const CommandGrant* first_match(const std::vector<CommandGrant>& grants, std::string_view window_label,
                                std::string_view webview_label, const url::Url& page, bool local) {
  for (const CommandGrant& g : grants)
    if (context_matches(g, page, local) && caller_matches(g, window_label, webview_label)) return &g;
  return nullptr;
}

}  // namespace

const CommandGrant* AccessControl::check(std::string_view command, std::string_view window_label,
                                         std::string_view webview_label, const url::Url& page,
                                         bool local) const {
  if (auto d = denied.find(command);
      d != denied.end() && first_match(d->second, window_label, webview_label, page, local))
    return nullptr;
  auto a = allowed.find(command);
  if (a == allowed.end()) return nullptr;
  return first_match(a->second, window_label, webview_label, page, local);
}

}  // namespace webshell
