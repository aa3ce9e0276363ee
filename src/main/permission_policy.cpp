#include "main/permission_policy.h"

#include "webshell/url/url.h"

namespace velto {

void install_permission_handler(PermissionHost host, const webshell::Window& main) {
  (void)webshell::set_permission_handler(main,
                                         [host = std::move(host)](webshell::PermissionRequest request) {
                                           // The top-level page decides, whichever frame asked.
                                           if (permission_allowed(host, request.page(), request.kind()))
                                             request.allow();
                                           else request.deny();
                                         });
}

bool permission_allowed(const PermissionHost& allowed, const std::string& page_uri,
                        webshell::PermissionKind kind) {
  if (page_uri.empty()) return false;
  auto parsed = webshell::url::parse_url(page_uri);
  if (!parsed) return false;
  auto host = webshell::url::url_host(*parsed);
  if (!host || !allowed.host) return false;
  if (*host != *allowed.host) return false;
  return kind == webshell::PermissionKind::geolocation || kind == webshell::PermissionKind::user_media;
}

}  // namespace velto
