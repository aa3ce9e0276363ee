// Draws the app mark once, at 256 x 256, and writes it as the PNG for the app scheme, reduced to
// 32 x 32 as a C++ source with the RGBA pixels of the default window icon, and optionally as
// smaller PNGs for the desktop's icon theme, each reduced from the same drawing.
//
// usage: velto_icon_gen <out.png> <out-pixels.cpp> [<size>=<out.png>...]
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

SurfacePtr make_surface(cairo_format_t format, int size) {
  return SurfacePtr(cairo_image_surface_create(format, size, size), &cairo_surface_destroy);
}
ContextPtr make_context(cairo_surface_t* s) { return ContextPtr(cairo_create(s), &cairo_destroy); }

void set_hex(cairo_t* cr, std::uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                        (rgb & 0xFF) / 255.0, alpha);
}

void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
  bool first = true;
  for (auto [x, y] : points) {
    if (first) cairo_move_to(cr, x, y);
    else cairo_line_to(cr, x, y);
    first = false;
  }
  cairo_close_path(cr);
}

// The mark in a 256-unit square: an isometric cube seen from above and, over its lower right
// corner, a round badge holding a magnifying glass.
void draw_mark(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

  // Cube: top vertex (120, 28), half width 86, face slant 50, edge height 100.
  const double cx = 120, top = 28, hw = 86, slant = 50, edge = 100;
  const double mid = top + slant, low = top + 2 * slant;

  polygon(cr, {{cx, top}, {cx + hw, mid}, {cx, low}, {cx - hw, mid}});
  cairo_pattern_t* shade = cairo_pattern_create_linear(cx - hw, top, cx + hw, low);
  cairo_pattern_add_color_stop_rgb(shade, 0, 0xD5 / 255.0, 0x1C / 255.0, 0x1C / 255.0);
  cairo_pattern_add_color_stop_rgb(shade, 1, 0xE2 / 255.0, 0x32 / 255.0, 0x32 / 255.0);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);

  polygon(cr, {{cx - hw, mid}, {cx, low}, {cx, low + edge}, {cx - hw, mid + edge}});
  set_hex(cr, 0xF07C7C);
  cairo_fill(cr);

  polygon(cr, {{cx, low}, {cx + hw, mid}, {cx + hw, mid + edge}, {cx, low + edge}});
  set_hex(cr, 0x92E416);
  cairo_fill(cr);

  // Badge: white ring around a dark maroon disc.
  const double bx = 194, by = 194, disc = 36, ring = 6;
  cairo_arc(cr, bx, by, disc + ring, 0, 2 * M_PI);
  set_hex(cr, 0xFFFFFF);
  cairo_fill(cr);
  cairo_arc(cr, bx, by, disc, 0, 2 * M_PI);
  set_hex(cr, 0x580D0D);
  cairo_fill(cr);

  // Magnifying glass: lime handle under a red ring.
  const double gx = 188, gy = 188, lens = 13;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 8);
  set_hex(cr, 0xADFD35);
  const double d = lens / std::sqrt(2.0);
  cairo_move_to(cr, gx + d + 2, gy + d + 2);
  cairo_line_to(cr, gx + 24, gy + 24);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 6);
  set_hex(cr, 0xED4545);
  cairo_arc(cr, gx, gy, lens, 0, 2 * M_PI);
  cairo_stroke(cr);
}

// Three box-blur passes over an A8 surface approximate a gaussian.
void blur_alpha(cairo_surface_t* s, int radius) {
  if (radius < 1) return;
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
  auto pass = [&](int count, int length, auto at) {
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = *at(k, i);
      for (int i = 0; i < length; ++i) {
        int sum = 0;
        for (int j = i - radius; j <= i + radius; ++j)
          if (j >= 0 && j < length) sum += line[static_cast<std::size_t>(j)];
        *at(k, i) = static_cast<unsigned char>(sum / (2 * radius + 1));
      }
    }
  };
  for (int round = 0; round < 3; ++round) {
    pass(h, w, [&](int y, int x) { return data + y * stride + x; });
    pass(w, h, [&](int x, int y) { return data + y * stride + x; });
  }
  cairo_surface_mark_dirty(s);
}

// The mark at `size` pixels with its faint shadow, on a transparent ground.
SurfacePtr render(int size) {
  const double scale = size / 256.0;

  SurfacePtr silhouette = make_surface(CAIRO_FORMAT_A8, size);
  {
    ContextPtr cr = make_context(silhouette.get());
    cairo_scale(cr.get(), scale, scale);
    draw_mark(cr.get());
  }
  blur_alpha(silhouette.get(), std::max(1, static_cast<int>(std::lround(4 * scale))));

  SurfacePtr out = make_surface(CAIRO_FORMAT_ARGB32, size);
  ContextPtr cr = make_context(out.get());
  cairo_set_source_rgba(cr.get(), 0, 0, 0, 0.22);
  cairo_mask_surface(cr.get(), silhouette.get(), 0, 3 * scale);
  cairo_scale(cr.get(), scale, scale);
  draw_mark(cr.get());
  cairo_surface_flush(out.get());
  return out;
}

// The image reduced by `factor` in each direction: each output pixel is the mean of a square of
// premultiplied input pixels, rounded, so every reduced output agrees with the others.
SurfacePtr reduced(cairo_surface_t* s, int factor) {
  const int w = cairo_image_surface_get_width(s) / factor;
  const int h = cairo_image_surface_get_height(s) / factor;
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const unsigned area = static_cast<unsigned>(factor * factor);
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), &cairo_surface_destroy);
  cairo_surface_flush(out.get());
  unsigned char* out_data = cairo_image_surface_get_data(out.get());
  const int out_stride = cairo_image_surface_get_stride(out.get());
  for (int y = 0; y < h; ++y) {
    auto* out_row = reinterpret_cast<std::uint32_t*>(out_data + y * out_stride);
    for (int x = 0; x < w; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};  // a, r, g, b, premultiplied
      for (int dy = 0; dy < factor; ++dy) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + (y * factor + dy) * stride);
        for (int dx = 0; dx < factor; ++dx) {
          const std::uint32_t p = row[x * factor + dx];
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (24 - 8 * c)) & 0xFF;
        }
      }
      std::uint32_t p = 0;
      for (int c = 0; c < 4; ++c) p |= ((sum[c] + area / 2) / area) << (24 - 8 * c);
      out_row[x] = p;
    }
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

// The image as RGBA bytes, not premultiplied, rows from top to bottom.
std::vector<std::uint8_t> straight_rgba(cairo_surface_t* s) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(w * h * 4));
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      const unsigned a = p >> 24;
      for (int c = 1; c < 4; ++c) {
        const unsigned premul = (p >> (24 - 8 * c)) & 0xFF;
        out.push_back(a == 0 ? 0
                             : static_cast<std::uint8_t>(std::min(255u, (premul * 255 + a / 2) / a)));
      }
      out.push_back(static_cast<std::uint8_t>(a));
    }
  }
  return out;
}

bool write_pixels_source(const std::string& path, const std::vector<std::uint8_t>& rgba) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "// Generated by velto_icon_gen from the app mark's drawing; do not edit.\n"
         "#include \"context/window_icon.h\"\n\n"
         "namespace velto {\n\n"
         "const std::array<std::uint8_t, kWindowIconBytes> kDefaultWindowIcon = {\n";
  char buf[8];
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned>(rgba[i]));
    out << buf << ((i % 16 == 15) ? "\n" : "");
  }
  out << "};\n\n}  // namespace velto\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <out.png> <out-pixels.cpp> [<size>=<out.png>...]\n", argv[0]);
    return 2;
  }
  // Each extra output is a size that divides 256, so it is an exact reduction of the drawing.
  std::vector<std::pair<int, std::string>> extra;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    int size = 0;
    if (eq != std::string::npos && eq > 0 && eq < 4 && arg.find_first_not_of("0123456789") == eq)
      size = std::stoi(arg.substr(0, eq));
    if (size < 1 || size > 256 || 256 % size != 0 || eq + 1 == arg.size()) {
      std::fprintf(stderr, "velto_icon_gen: not <size>=<out.png> with a size dividing 256: %s\n",
                   argv[i]);
      return 2;
    }
    extra.emplace_back(size, arg.substr(eq + 1));
  }
  // cairo writes RGBA, 8 bits a channel, not interlaced, with a white bKGD chunk.
  SurfacePtr big = render(256);
  if (cairo_surface_write_to_png(big.get(), argv[1]) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "velto_icon_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  // The window icon is the same image reduced to 32 x 32, so both keep the same proportions.
  SurfacePtr small = reduced(big.get(), 256 / 32);
  if (!write_pixels_source(argv[2], straight_rgba(small.get()))) {
    std::fprintf(stderr, "velto_icon_gen: cannot write %s\n", argv[2]);
    return 1;
  }
  for (const auto& [size, path] : extra) {
    SurfacePtr image = reduced(big.get(), 256 / size);
    if (cairo_surface_write_to_png(image.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "velto_icon_gen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
