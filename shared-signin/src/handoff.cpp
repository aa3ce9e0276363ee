#include "velto/signin/handoff.h"

#include "velto/signin/text.h"

namespace velto::signin {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == '_' || c == '~';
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
  std::string_view rest = trim_white_space(address);
  if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos)
    rest.remove_prefix(sep + 3);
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
