#include "velto/signin/handoff.h"

namespace velto::signin {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Unicode White_Space, for text that need not be valid UTF-8: ASCII and the multi-byte spaces.
std::size_t white_space_len_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c0 = b(0);
  if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c0 == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                                 // U+2000..200A, 2028, 2029, 202F
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t n = white_space_len_at(s, start);
    if (n == 0) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    bool trimmed = false;
    for (std::size_t n = 1; n <= 3 && n <= end - start; ++n) {
      if (white_space_len_at(s, end - n) == n) {
        end -= n;
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return s.substr(start, end - start);
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string path_of_url(std::string_view address) {
  std::string_view rest = trim(address);
  if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos) rest.remove_prefix(sep + 3);
  const std::size_t first = rest.find_first_of("/?#");
  if (first == std::string_view::npos) return "/";
  rest.remove_prefix(first);
  std::string out = rest.front() == '/' ? std::string(rest) : "/" + std::string(rest);
  std::size_t drop = 0;
  while (out.size() - drop > 1 && out[drop] == '/' && out[drop + 1] == '/') ++drop;
  out.erase(0, drop);
  return out;
}

std::string build_handoff_url(std::string_view origin, std::string_view ticket, std::string_view path) {
  std::string out(origin);
  out += "/api/sso/session?ticket=";
  out += percent_encode(ticket);
  out += "&next=";
  out += percent_encode(path);
  return out;
}

}  // namespace velto::signin
