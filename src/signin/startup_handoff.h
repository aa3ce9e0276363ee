// The start-up hand-off: renews the stored shared session and turns the start address into a
// one-time hand-off address that signs the panel's page in.
#pragma once

#include <string>
#include <string_view>

#include "velto/signin/config.h"

namespace velto::signin {

// Why the page falls back to its own sign-in although the shared sign-in is on.
enum class OwnSigninReason { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view own_signin_word(OwnSigninReason reason);

// The address the main window is to load: the hand-off address, or the start address itself
// when the shared sign-in is off or any step fails. Blocks for the lock and the two service
// calls; logs its outcome; never fails.
std::string start_shared_session(const std::string& start_address, const SigninConfig& config);
std::string start_shared_session(const std::string& start_address);

}  // namespace velto::signin
