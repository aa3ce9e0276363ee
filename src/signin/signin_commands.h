// The panel's sign-in commands: ask for, publish, adopt and end the shared sign-in.
#pragma once

#include <functional>
#include <string>

#include "main/command_result.h"
#include "velto/signin/config.h"
#include "velto/signin/marker.h"
#include "velto/signin/result.h"
#include "webshell/shell.h"

namespace velto::signin {

// The own-page check of the shell: the main window on an https page of the panel's host.
using OwnPageCheck = std::function<bool(const webshell::Window&)>;

// {"signed_in": bool}; runs within the dispatcher and reads the keyring; takes no lock.
CommandResult velto_signin_state(const webshell::Window& caller, const OwnPageCheck& own_page);

// These block their (worker) thread for a job on the blocking pool.
CommandResult velto_signin_mint(const webshell::Window& caller, const OwnPageCheck& own_page,
                                const std::string& access,
                                const SigninConfig& config = default_signin_config());
CommandResult velto_signin_share(const webshell::Window& caller, const OwnPageCheck& own_page,
                                 const std::string& ticket,
                                 const SigninConfig& config = default_signin_config());
CommandResult velto_signin_forget(const SigninConfig& config = default_signin_config());
// Also clears the calling window's browsing data and loads the panel address, without waiting
// for either.
CommandResult velto_signin_forget_here(const webshell::Window& caller, const OwnPageCheck& own_page,
                                       const std::string& panel_url,
                                       const SigninConfig& config = default_signin_config());

// The sign-out of both forget commands: false at once when the shared sign-in is off, else
// whether a record existed, or the error text. before_marker hears the new marker before it is
// written.
Result<bool, std::string> signin_forget_step(const SigninConfig& config,
                                             const BeforeMarkerWrite& before_marker = {});

}  // namespace velto::signin
