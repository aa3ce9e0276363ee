// The default window icon: the app mark at 32 x 32, drawn at build time from the same drawing as
// "/icon.png".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velto {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = std::size_t{kWindowIconSize} * kWindowIconSize * 4;

// Red, green, blue, alpha (not premultiplied), rows from top to bottom.
extern const std::array<std::uint8_t, kWindowIconBytes> kDefaultWindowIcon;

}  // namespace velto
