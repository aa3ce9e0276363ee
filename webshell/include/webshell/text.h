// Small text rules shared by the shell and the program: UTF-8 validation and repair, White_Space
// trimming, ASCII lower-casing and percent-decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webshell::text {

// Length of the well-formed UTF-8 sequence that starts at p < end (1 for an ASCII byte) or, when
// it is ill-formed, minus the length of its maximal ill-formed subpart. Overlong forms, encoded
// surrogates and code points past U+10FFFF are ill-formed. Inline: the JSON reader's hot loop.
inline int utf8_sequence(const char* p, const char* end) {
  const auto byte = [p](int k) { return static_cast<unsigned char>(p[k]); };
  const auto continues = [&byte](int k) { return (byte(k) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  const std::ptrdiff_t avail = end - p;
  if (lead >= 0xC2 && lead <= 0xDF) return avail >= 2 && continues(1) ? 2 : -1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    if (avail >= 3 && byte(1) >= lo && byte(1) <= hi && continues(2)) return 3;
    return avail >= 2 && byte(1) >= lo && byte(1) <= hi ? -2 : -1;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (avail >= 4 && byte(1) >= lo && byte(1) <= hi && continues(2) && continues(3)) return 4;
    if (avail < 2 || byte(1) < lo || byte(1) > hi) return -1;
    return avail >= 3 && continues(2) ? -3 : -2;
  }
  return -1;
}

// Whether a NUL byte counts as text: it does in UTF-8, but not in what came from a C string.
enum class Nul { kAllowed, kRefused };

// True when `text` is well-formed UTF-8 (see utf8_sequence).
bool is_valid_utf8(std::string_view text, Nul nul = Nul::kAllowed);

// `text` with each maximal ill-formed UTF-8 subpart replaced by U+FFFD, as a browser decodes it.
std::string repair_utf8(std::string_view text);

// `text` without Unicode White_Space at either end; bytes that are not UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text);

// A-Z as a-z; every other byte as it is.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }
std::string ascii_lower(std::string_view text);
// True when `a` and `b` are the same but for ASCII case.
bool ascii_iequals(std::string_view a, std::string_view b);

// Each "%" with two hex digits after it becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace webshell::text
