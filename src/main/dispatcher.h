// The command dispatcher: selects a page command by its exact name, reads its parameters and
// runs its body inside the dispatcher (UI thread) or as a task on the runtime.
#pragma once

#include <string_view>

#include "webshell/shell.h"

namespace velto {

bool app_invoke_handler(webshell::InvokeRequest request);

// Whether the name is one of the commands the dispatcher routes. Compares in place.
bool is_routed_command(std::string_view name);

}  // namespace velto
