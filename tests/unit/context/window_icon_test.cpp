#include "context/window_icon.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "context/asset_table.h"

namespace velto {
namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel at(int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * kWindowIconSize + x) * 4;
  return {kDefaultWindowIcon[i], kDefaultWindowIcon[i + 1], kDefaultWindowIcon[i + 2],
          kDefaultWindowIcon[i + 3]};
}

TEST(WindowIcon, Is32By32Rgba) {
  EXPECT_EQ(kWindowIconSize, 32);
  EXPECT_EQ(kDefaultWindowIcon.size(), 4096u);
}

TEST(WindowIcon, MarkSitsOnATransparentGround) {
  int transparent = 0, min_x = 32, max_x = -1, min_y = 32, max_y = -1;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      if (at(x, y).a == 0) {
        ++transparent;
        continue;
      }
      if (at(x, y).a < 128) continue;  // the faint shadow
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  // A good share of the square is empty, and the mark fills most of it without touching the edge.
  EXPECT_GT(transparent, 1024 / 4);
  EXPECT_LT(transparent, 1024 * 3 / 4);
  EXPECT_GE(min_x, 1);
  EXPECT_LE(max_x, 30);
  EXPECT_GE(min_y, 1);
  EXPECT_LE(max_y, 30);
  EXPECT_GE(max_x - min_x, 20);
  EXPECT_GE(max_y - min_y, 20);
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(at(x, y).a, 0);
}

// Where the faces and the badge are: red on top, light red left, lime right, the dark badge at
// the lower right.
TEST(WindowIcon, ShowsTheCubeAndTheBadge) {
  struct Region {
    long count = 0, sum_x = 0, sum_y = 0;
    void add(int x, int y) { ++count, sum_x += x, sum_y += y; }
    double mx() const { return double(sum_x) / count; }
    double my() const { return double(sum_y) / count; }
  } red, light, lime, maroon;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const Pixel p = at(x, y);
      if (p.a < 250) continue;
      if (p.r > 190 && p.g < 80 && p.b < 80) red.add(x, y);
      else if (p.r > 200 && p.g > 90 && p.g < 170 && p.b > 90 && p.b < 170) light.add(x, y);
      else if (p.g > 190 && p.r < 190 && p.b < 90) lime.add(x, y);
      else if (p.r > 50 && p.r < 130 && p.g < 40 && p.b < 40) maroon.add(x, y);
    }
  ASSERT_GT(red.count, 40);
  ASSERT_GT(light.count, 40);
  ASSERT_GT(lime.count, 40);
  ASSERT_GT(maroon.count, 4);
  EXPECT_LT(red.my(), light.my());
  EXPECT_LT(red.my(), lime.my());
  EXPECT_LT(light.mx(), lime.mx());
  EXPECT_GT(maroon.mx(), 16);
  EXPECT_GT(maroon.my(), 16);
  EXPECT_GT(maroon.mx(), lime.mx());
}

// The window icon and "/icon.png" are the same drawing: reducing the PNG to 32 x 32 gives the
// icon's pixels.
TEST(WindowIcon, IsTheEmbeddedPngReduced) {
  auto png = read_embedded_asset(embedded_asset_table(), "/icon.png");
  ASSERT_TRUE(png.has_value());
  struct Reader {
    const std::vector<std::uint8_t>* data;
    std::size_t at = 0;
  } reader{&*png};
  auto read = [](void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_from_png_stream(read, &reader), &cairo_surface_destroy);
  ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(surface.get()), 256);
  ASSERT_EQ(cairo_image_surface_get_height(surface.get()), 256);
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());

  int worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int sum[4] = {0, 0, 0, 0};  // premultiplied a, r, g, b
      for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx) {
          std::uint32_t p;
          std::memcpy(&p, data + (y * 8 + dy) * stride + (x * 8 + dx) * 4, 4);
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (24 - 8 * c)) & 0xFF;
        }
      const Pixel icon = at(x, y);
      const int premul[4] = {icon.a, icon.r * icon.a / 255, icon.g * icon.a / 255,
                             icon.b * icon.a / 255};
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(sum[c] / 64 - premul[c]));
    }
  EXPECT_LE(worst, 3);
}

}  // namespace
}  // namespace velto
