// The own-page check: whether a window shows the application's own page (the main window on
// the platform host over HTTPS), which alone may use the commands that steer the application.
#pragma once

#include <string>
#include <string_view>

#include "webshell/shell.h"

namespace velto {

bool is_own_page(const webshell::Window& window);
// The same rule on a label and an address, for callers that have them at hand.
bool is_own_page_address(std::string_view label, const std::string& current_address);

}  // namespace velto
