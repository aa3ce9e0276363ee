// The desktop bridge script that the shell injects after a window's globals: the desktop
// bridge, the scope guard, the install bridge and the page-ready signal, composed at build time
// with the platform's domain filled in.
#pragma once

#include <string_view>

namespace velto {

// The whole script, each piece in its own function scope. Lives for the whole program.
std::string_view desktop_bridge_script();

}  // namespace velto
