// The panel's sign-in commands: ask for, publish, adopt and end the shared sign-in.
#pragma once

#include <functional>
#include <string>

#include "common/command_result.h"
#include "signin/default_config.h"
#include "velto/signin/config.h"
#include "velto/signin/marker.h"
#include "velto/signin/result.h"
#include "webshell/shell.h"

namespace velto::signin {

// `own_page` is the verdict of the shell's own-page check (the main window on an https page of
// the panel's host), taken by the dispatcher on the address that the call was admitted for.

// {"signed_in": bool}; runs within the dispatcher and reads the keyring; takes no lock.
CommandResult velto_signin_state(const webshell::Window& caller, bool own_page);

// These answer through `reply` once their job on the blocking pool is done, from the pool's
// thread; the calling task does not wait for it.
void velto_signin_mint(const webshell::Window& caller, bool own_page, const std::string& access,
                       Reply reply, const SigninConfig& config = default_signin_config());
void velto_signin_share(const webshell::Window& caller, bool own_page, const std::string& ticket,
                        Reply reply, const SigninConfig& config = default_signin_config());
void velto_signin_forget(Reply reply, const SigninConfig& config = default_signin_config());
// Also clears the calling window's browsing data and loads the panel address, without waiting
// for either; `page` is the address the call was admitted for. The window is left alone when it
// no longer shows a page of that origin by then.
void velto_signin_forget_here(const webshell::Window& caller, bool own_page, const std::string& page,
                              const std::string& panel_url, Reply reply,
                              const SigninConfig& config = default_signin_config());

// The same, waiting for the answer (never on the UI thread).
CommandResult velto_signin_mint(const webshell::Window& caller, bool own_page, const std::string& access,
                                const SigninConfig& config = default_signin_config());
CommandResult velto_signin_share(const webshell::Window& caller, bool own_page,
                                 const std::string& ticket,
                                 const SigninConfig& config = default_signin_config());
CommandResult velto_signin_forget(const SigninConfig& config = default_signin_config());
CommandResult velto_signin_forget_here(const webshell::Window& caller, bool own_page,
                                       const std::string& page, const std::string& panel_url,
                                       const SigninConfig& config = default_signin_config());

// The sign-out of both forget commands: false at once when the shared sign-in is off, else
// whether a record existed, or the error text; handed to `then` once the job is done.
// before_marker hears the new marker before it is written.
void signin_forget_step(const SigninConfig& config, std::function<void(Result<bool, std::string>)> then,
                        const BeforeMarkerWrite& before_marker = {});
Result<bool, std::string> signin_forget_step(const SigninConfig& config);

}  // namespace velto::signin
