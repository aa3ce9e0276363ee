// Small text helpers shared by the installer commands.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// Invalid UTF-8 sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string ascii_lowercase(std::string_view text);
bool ends_with(std::string_view text, std::string_view suffix);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace velto
