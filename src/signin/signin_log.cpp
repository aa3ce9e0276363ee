#include "signin/signin_log.h"

#include "webshell/shell.h"

namespace velto::signin {

std::string signin_log_line(std::string_view message) {
  std::string line = "[velto-signin] ";
  line += message;
  line += '\n';
  return line;
}

void signin_log(std::string_view message) { webshell::print_stderr(signin_log_line(message)); }

}  // namespace velto::signin
