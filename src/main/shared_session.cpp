#include "main/shared_session.h"

namespace velto {

// The shell does not take part in the shared sign-in yet: every start keeps the start address
// and no watch runs.
std::string start_shared_session(const std::string& start_address) { return start_address; }

bool shared_signin_enabled() { return false; }

void register_signed_out_watch(webshell::Window, std::string) {}

}  // namespace velto
