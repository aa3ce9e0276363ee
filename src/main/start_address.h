// The start address and the web view's environment defaults.
#pragma once

#include <string>
#include <vector>

namespace velto {

// The first argument after the program's name when it is an https address on the panel's
// host, character for character; otherwise PANEL_URL.
std::string choose_start_address(const std::vector<std::string>& args);

// WEBKIT_DISABLE_DMABUF_RENDERER and WEBKIT_DISABLE_COMPOSITING_MODE become "1" where unset.
void apply_webkit_env_defaults();

}  // namespace velto
