#include "context/app_scheme.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velto {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hex digits become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// Well-formed UTF-8 is copied; each ill-formed subsequence becomes one U+FFFD, the way a
// browser's UTF-8 decoder reads it.
std::string repair_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    int needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b <= 0x7F) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < in.size()) {
      const auto c = static_cast<unsigned char>(in[j]);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++seen;
      ++j;
    }
    if (seen == needed) out.append(in.substr(i, j - i));
    else out += kReplacement;  // the offending byte, if any, is read again on its own
    i = j;
  }
  return out;
}

}  // namespace

std::string app_asset_path(std::string_view uri) {
  std::string_view rest = uri;
  // "app://" and the host; the scheme name may come in any case.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  const bool has_prefix =
      rest.size() >= kAppScheme.size() + 3 && rest.substr(kAppScheme.size(), 3) == "://" &&
      std::equal(kAppScheme.begin(), kAppScheme.end(), rest.begin(),
                 [&](char a, char b) { return a == lower(b); });
  if (has_prefix) {
    rest.remove_prefix(kAppScheme.size() + 3);
    rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
  }
  rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return repair_utf8(percent_decode(rest));
}

std::string_view asset_content_type(std::string_view key) {
  auto ends_with = [&](std::string_view s) {
    return key.size() >= s.size() && key.substr(key.size() - s.size()) == s;
  };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

std::optional<webshell::AssetResponse> serve_app_asset(const AssetTable& table,
                                                       std::string_view uri) {
  std::string path = app_asset_path(uri);
  if (path.empty()) path = "index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                 "/index.html"};
  for (const std::string& key : candidates) {
    if (auto body = read_embedded_asset(table, key))
      return webshell::AssetResponse{std::move(*body), std::string(asset_content_type(key))};
  }
  return std::nullopt;
}

}  // namespace velto
