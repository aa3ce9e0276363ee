// The private "app" scheme: the shell's own pages (app://localhost/<path>) answered from the
// embedded asset table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/asset_table.h"
#include "webshell/shell.h"

namespace velto {

inline constexpr std::string_view kAppScheme = "app";

// The request's path: the address after "app://<host>", cut at the first "?" or "#", one
// trailing "/" removed, percent-decoded (bytes that are not UTF-8 become U+FFFD).
std::string app_asset_path(std::string_view uri);

// The answer to one app-scheme request. Tries the path, the path + ".html", the path +
// "/index.html" and last "/index.html" (an empty path means "/index.html"); the first key
// found wins.
std::optional<webshell::AssetResponse> serve_app_asset(const AssetTable& table, std::string_view uri);

// The content type the scheme gives an entry, from its key.
std::string_view asset_content_type(std::string_view key);

}  // namespace velto
