// Where start-up meets the shared sign-in: the hand-off at start and the signed-out watch.
#pragma once

#include <string>

#include "webshell/shell.h"

namespace velto {

// The page address: a hand-off address when the shared sign-in produced one, else a copy of
// the start address.
std::string start_shared_session(const std::string& start_address);

// Whether the shared sign-in is on; read afresh at every use.
bool shared_signin_enabled();

// Adds the main window's focus reaction and starts the sign-out watcher thread.
void register_signed_out_watch(webshell::Window main, std::string start_address);

}  // namespace velto
