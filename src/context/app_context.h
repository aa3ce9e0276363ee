// Everything compiled in for the shell: identity, switches, assets, icon, package record and
// access rules. Built once at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "context/asset_table.h"
#include "context/capability.h"
#include "context/semver.h"
#include "context/window_icon.h"
#include "webshell/shell.h"

namespace velto {

inline constexpr std::string_view kProductName = "Velto-ko-sketch";
inline constexpr std::string_view kVersionText = "1.1.0";
inline constexpr std::string_view kIdentifier = "io.velto.desktop.ko-sketch";

struct PackageRecord {
  std::string name;  // a copy of the product name
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view code_name;
};

struct AppContext {
  webshell::ShellConfig config;
  AssetTable assets;
  std::span<const std::uint8_t, kWindowIconBytes> default_window_icon{kDefaultWindowIcon};
  PackageRecord package;
  AccessRules access;
};

// Builds the context around the asset table. The built-in values always build; anything that
// does not (a version or pattern that does not parse) is fatal.
AppContext app_context(AssetTable assets);

// Hands the context to the shell: configuration, app-scheme assets, access rules and the
// default window icon. The asset server keeps only a view of the constant table.
void configure_shell(const AppContext& context, webshell::ShellBuilder& builder);

}  // namespace velto
