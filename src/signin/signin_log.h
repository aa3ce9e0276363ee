// The log lines of the shared sign-in: one line each on standard error.
#pragma once

#include <string>
#include <string_view>

namespace velto::signin {

// "[velto-signin] " + the message + a line feed.
std::string signin_log_line(std::string_view message);
void signin_log(std::string_view message);

}  // namespace velto::signin
