// The permission policy of the main window's web view.
#pragma once

#include <optional>
#include <string>

#include "webshell/shell.h"

namespace velto {

struct PermissionHost {
  std::optional<std::string> host;  // the start address's host, parser's normal form
};

// Answers the main window's permission requests by the policy.
void install_permission_handler(PermissionHost host, const webshell::Window& main);

// The decision alone: whether a request of this kind is granted on a page at this address.
bool permission_allowed(const PermissionHost& allowed, const std::string& page_uri,
                        webshell::PermissionKind kind);

}  // namespace velto
