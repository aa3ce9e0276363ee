#include "torvan/base64_chunk.h"

#include <sys/mman.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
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

// Per-position tables that place a digit's bits straight into the little-endian word whose first
// three bytes are the group's output; anything that is not a digit sets bit 24.
constexpr std::uint32_t FLAG = 1u << 24;
struct GroupTables {
  std::array<std::uint32_t, 256> d0{}, d1{}, d2{}, d3{};
};
constexpr GroupTables make_group_tables() {
  GroupTables g;
  for (int c = 0; c < 256; ++c) {
    const std::uint32_t v = TABLE[static_cast<std::size_t>(c)];
    if (v >= 64) {
      g.d0[c] = g.d1[c] = g.d2[c] = g.d3[c] = FLAG;
      continue;
    }
    g.d0[c] = v << 2;
    g.d1[c] = (v >> 4) | ((v & 0x0F) << 12);
    g.d2[c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
    g.d3[c] = v << 16;
  }
  return g;
}
constexpr GroupTables GROUP = make_group_tables();

inline std::uint32_t group_word(const unsigned char* s) {
  return GROUP.d0[s[0]] | GROUP.d1[s[1]] | GROUP.d2[s[2]] | GROUP.d3[s[3]];
}

// Writes four bytes, the group's three first; the tables are laid out for a little-endian store.
inline void store_group(std::uint8_t* o, std::uint32_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  std::memcpy(o, &w, 4);
}

}  // namespace

std::size_t decode_base64_into(std::string_view data, std::uint8_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t i = 0;
  std::uint8_t* o = out;
  std::uint32_t acc = 0;  // pending bits, the newest lowest
  int pending = 0;  // digits in acc (0..3)

  for (;;) {
    // Fast path, only at a group boundary: four digits give a word whose first three bytes are
    // the output, stored whole (the buffer's slack covers the spare byte).
    if (pending == 0) {
      while (n - i >= 16) {
        const std::uint32_t w0 = group_word(s + i), w1 = group_word(s + i + 4),
                            w2 = group_word(s + i + 8), w3 = group_word(s + i + 12);
        if (((w0 | w1 | w2 | w3) & FLAG) != 0) break;
        store_group(o, w0);
        store_group(o + 3, w1);
        store_group(o + 6, w2);
        store_group(o + 9, w3);
        o += 12;
        i += 16;
      }
      while (n - i >= 4) {
        const std::uint32_t w = group_word(s + i);
        if ((w & FLAG) != 0) break;
        store_group(o, w);
        o += 3;
        i += 4;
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

namespace {
constexpr std::size_t HUGE_PAGE = 2u << 20;
constexpr std::size_t LARGE_BUFFER = 8u << 20;
std::size_t mapped_size(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }
}  // namespace

void* chunk_memory_allocate(std::size_t bytes) {
  if (bytes < LARGE_BUFFER) return ::operator new(bytes);
  void* p =
      ::mmap(nullptr, mapped_size(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  (void)::madvise(p, mapped_size(bytes), MADV_HUGEPAGE);
  return p;
}

void chunk_memory_free(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < LARGE_BUFFER) {
    ::operator delete(p);
  } else {
    ::munmap(p, mapped_size(bytes));
  }
}

webshell::Expected<ChunkBytes> decode_base64_chunk(std::string_view data) {
  // Sized once; the decoder never writes past the capacity.
  ChunkBytes out(base64_chunk_capacity(data.size()));
  const std::size_t written = decode_base64_into(data, out.data());
  if (written == BAD_BASE64) return webshell::Error{"bad base64"};
  out.resize(written);
  return out;
}

}  // namespace velto
