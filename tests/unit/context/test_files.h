// Reading the files the asset table was built from.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velto::test {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

inline std::string frontend_file(const std::string& name) {
  return std::string(VELTO_TEST_FRONTEND_DIR) + "/" + name;
}

}  // namespace velto::test
