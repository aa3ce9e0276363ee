#include "torvan/base64_chunk.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "torvan/downloads.h"

namespace velto {
namespace {

// 0..63: the digit's value. Everything else has a bit of 0xC0 set, which the fast path tests.
constexpr std::uint8_t SKIP = 0x40;  // TAB, LF, CR, space
constexpr std::uint8_t STOP = 0x41;  // "="
constexpr std::uint8_t BAD = 0x80;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = BAD;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = SKIP;
  t['='] = STOP;
  return t;
}
constexpr auto TABLE = make_table();

inline std::uint64_t lookup(const unsigned char* s, int i) { return TABLE[s[i]]; }

}  // namespace

std::size_t decode_base64_into(std::string_view data, std::uint8_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t i = 0;
  std::uint8_t* o = out;
  std::uint32_t acc = 0;  // pending bits, the newest lowest
  int pending = 0;        // digits in acc (0..3)

  for (;;) {
    // Fast path, only at a group boundary: eight digits give six bytes, written as one
    // eight-byte store (the buffer's slack covers the two extra bytes).
    if (pending == 0) {
      while (n - i >= 8) {
        const std::uint64_t a = lookup(s + i, 0), b = lookup(s + i, 1), c = lookup(s + i, 2),
                            d = lookup(s + i, 3), e = lookup(s + i, 4), f = lookup(s + i, 5),
                            g = lookup(s + i, 6), h = lookup(s + i, 7);
        if (((a | b | c | d | e | f | g | h) & 0xC0) != 0) break;
        const std::uint64_t v = (a << 58) | (b << 52) | (c << 46) | (d << 40) | (e << 34) |
                                (f << 28) | (g << 22) | (h << 16);
        const std::uint64_t be = __builtin_bswap64(v);
        std::memcpy(o, &be, 8);
        o += 6;
        i += 8;
      }
    }
    if (i == n) break;
    // Slow path: one byte at a time until the next group boundary.
    const std::uint8_t v = TABLE[s[i++]];
    if (v < 64) {
      acc = (acc << 6) | v;
      if (++pending == 4) {
        o[0] = static_cast<std::uint8_t>(acc >> 16);
        o[1] = static_cast<std::uint8_t>(acc >> 8);
        o[2] = static_cast<std::uint8_t>(acc);
        o += 3;
        acc = 0;
        pending = 0;
      }
    } else if (v == SKIP) {
      continue;
    } else if (v == STOP) {
      break;
    } else {
      return BAD_BASE64;
    }
  }
  // Leftover digits: 2 give one byte, 3 give two; their spare bits are dropped.
  if (pending == 2) {
    *o++ = static_cast<std::uint8_t>(acc >> 4);
  } else if (pending == 3) {
    *o++ = static_cast<std::uint8_t>(acc >> 10);
    *o++ = static_cast<std::uint8_t>(acc >> 2);
  }
  return static_cast<std::size_t>(o - out);
}

webshell::Expected<std::vector<std::uint8_t>> decode_base64_chunk(std::string_view data) {
  // Sized once; the decoder never writes past the capacity.
  std::vector<std::uint8_t> out(base64_chunk_capacity(data.size()));
  const std::size_t written = decode_base64_into(data, out.data());
  if (written == BAD_BASE64) return webshell::Error{"bad base64"};
  out.resize(written);
  return out;
}

}  // namespace velto
