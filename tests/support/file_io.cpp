#include "file_io.h"

#include <fstream>
#include <sstream>

namespace velto::test {

std::optional<std::string> try_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string read_file(const std::string& path) { return try_read_file(path).value_or(std::string()); }

}  // namespace velto::test
