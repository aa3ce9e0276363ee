// Reading a whole file in a test.
#pragma once

#include <optional>
#include <string>

namespace velto::test {

// The file's bytes as they are, or nothing when it cannot be opened.
std::optional<std::string> try_read_file(const std::string& path);
// The file's bytes as they are; empty when it cannot be opened.
std::string read_file(const std::string& path);

}  // namespace velto::test
