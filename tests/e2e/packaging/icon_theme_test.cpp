// The icon theme's PNGs are the window icon's drawing: the 32 x 32 PNG holds exactly the window
// icon's pixels (as straight RGBA in the file), and the 128 x 128 PNG reduced to 32 x 32 gives them again.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "context/window_icon.h"

namespace velto {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

SurfacePtr load(const std::string& path) {
  return SurfacePtr(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
}

// Premultiplied a, r, g, b of one pixel, as cairo keeps it.
std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
  std::uint32_t p;
  std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return p;
}

// The window icon's pixel premultiplied, with cairo's rounding when it reads a PNG.
std::uint32_t window_icon_premultiplied(int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * kWindowIconSize + x) * 4;
  const unsigned a = kDefaultWindowIcon[i + 3];
  std::uint32_t p = a << 24;
  for (int c = 0; c < 3; ++c) {
    const unsigned t = kDefaultWindowIcon[i + c] * a + 0x80;
    p |= (((t >> 8) + t) >> 8) << (16 - 8 * c);
  }
  return p;
}

TEST(IconTheme, The32PngIsTheWindowIcon) {
  SurfacePtr png = load(VELTO_TEST_ICON_32);
  ASSERT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(png.get()), kWindowIconSize);
  ASSERT_EQ(cairo_image_surface_get_height(png.get()), kWindowIconSize);
  int differing = 0;
  for (int y = 0; y < kWindowIconSize; ++y)
    for (int x = 0; x < kWindowIconSize; ++x)
      if (pixel(png.get(), x, y) != window_icon_premultiplied(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
}

TEST(IconTheme, The128PngReducesToTheWindowIcon) {
  SurfacePtr png = load(VELTO_TEST_ICON_128);
  ASSERT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(png.get()), 128);
  ASSERT_EQ(cairo_image_surface_get_height(png.get()), 128);
  int worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) {
          const std::uint32_t p = pixel(png.get(), x * 4 + dx, y * 4 + dy);
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
      const std::uint32_t want = window_icon_premultiplied(x, y);
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(int((sum[c] + 8) / 16) - int((want >> (8 * c)) & 0xFF)));
    }
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace velto
