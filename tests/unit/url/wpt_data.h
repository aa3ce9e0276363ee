// Loading the web-platform-tests JSON data for the URL tests.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wpt {

// Parses a data file of WPT_DATA_DIR. Lone UTF-16 surrogate escapes become U+FFFD first, as the
// JavaScript harness's USVString conversion does (nlohmann's reader refuses them otherwise).
nlohmann::json load(const std::string& file_name);

// The object entries of a data file (strings are comments), with their index in the file.
struct Case {
  std::size_t index;
  nlohmann::json data;
};
std::vector<Case> cases(const std::string& file_name);

}  // namespace wpt
