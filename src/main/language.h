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

}  // namespace velto
