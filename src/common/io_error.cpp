#include "common/io_error.h"

#include <cerrno>
#include <cstring>

namespace velto {

std::string format_io_error(int error_number) {
  char buf[256];
  // GNU strerror_r: gives a pointer that may or may not be buf.
  const char* text = strerror_r(error_number, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string last_io_error() { return format_io_error(errno); }

}  // namespace velto
