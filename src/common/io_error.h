// The text of a system error as pages are shown it: "{message} (os error {number})".
#pragma once

#include <string>

namespace velto {

std::string format_io_error(int error_number);
// The same for the current errno.
std::string last_io_error();

}  // namespace velto
