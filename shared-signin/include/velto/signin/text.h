// Small text rules shared by the sign-in library and its callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velto::signin {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL bytes are allowed.
bool is_valid_utf8(std::string_view text);

// Drops Unicode White_Space from both ends; bytes that are not UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text);

// A signed decimal 64-bit integer: an optional "+" or "-", then one or more ASCII digits, nothing
// else. None when the text is anything else or the value is out of range.
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace velto::signin
