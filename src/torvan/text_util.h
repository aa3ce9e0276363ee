// Small text helpers shared by the installer commands.
#pragma once

#include <string_view>

#include "webshell/text.h"

namespace velto {

// The shell's text rules, under the names these commands use.
using webshell::text::ascii_iequals;
using webshell::text::ascii_lower;
using webshell::text::repair_utf8;

bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace velto
