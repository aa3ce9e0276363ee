// The command-line sign-in flags "--velto-signin-state" and "--velto-signout".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velto/signin/config.h"

namespace velto::signin {

// Scans every argument (the program's name included) for the two flags, whole and exact. With a
// flag: does its one operation, prints its line and gives the exit status (0 or 2). Without one:
// none, and nothing happens.
std::optional<int> signin_cli_status(const std::vector<std::string>& args, const SigninConfig& config);

// As above; with a flag, flushes the output and ends the process with the status. Returns only
// when neither flag is present.
void run_signin_cli(const std::vector<std::string>& args, const SigninConfig& config);
void run_signin_cli(int argc, char** argv, const SigninConfig& config);

}  // namespace velto::signin
