#include "context/app_scheme.h"

#include <algorithm>
#include <array>

#include "webshell/text.h"

namespace velto {

std::string app_asset_path(std::string_view uri) {
  std::string_view rest = uri;
  // "app://" and the host; the scheme name may come in any case.
  const bool has_prefix = rest.size() >= kAppScheme.size() + 3 &&
                          rest.substr(kAppScheme.size(), 3) == "://" &&
                          webshell::text::ascii_iequals(rest.substr(0, kAppScheme.size()), kAppScheme);
  if (has_prefix) {
    rest.remove_prefix(kAppScheme.size() + 3);
    rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
  }
  rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return webshell::text::repair_utf8(webshell::text::percent_decode(rest));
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

std::optional<webshell::AssetResponse> serve_app_asset(const AssetTable& table, std::string_view uri) {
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
