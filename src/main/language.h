// The interface language: the window title and the boot language the pages receive.
#pragma once

#include <string>
#include <string_view>

namespace velto {

inline constexpr std::string_view ENGLISH_TITLE = "Mirelo Sketchpad";
inline constexpr std::string_view PERSIAN_TITLE = "میرلو";

std::string window_title();
bool is_persian_lang(std::string_view tag);
// Empty, or exactly two bytes.
std::string detect_boot_language();

// White space (the Unicode White_Space property) removed at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace velto
