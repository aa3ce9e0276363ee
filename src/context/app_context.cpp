#include "context/app_context.h"

#include <utility>

#include "context/app_scheme.h"

namespace velto {

AppContext app_context(AssetTable assets) {
  AppContext ctx;
  ctx.config.product_name = std::string(kProductName);
  ctx.config.version = std::string(kVersionText);
  ctx.config.identifier = std::string(kIdentifier);
  // The GTK application runs without an application id; every page gets the public API object.
  ctx.config.identifier_as_application_id = false;
  ctx.config.global_api = true;
  // The largest page call the shell reads: installer pieces are a few MiB of base64.
  ctx.config.max_call_bytes = std::size_t{64} << 20;

  ctx.assets = assets;

  ctx.package.name = std::string(kProductName);
  auto version = parse_semver(kVersionText);
  if (!version) webshell::fatal("built-in version does not parse: " + std::string(kVersionText));
  ctx.package.version = std::move(*version);
  ctx.package.authors = "Velto";
  ctx.package.description = "Velto desktop standalone \u2014 ko-sketch";
  ctx.package.code_name = "velto_ko_sketch";

  ctx.access = built_in_access_rules();
  ctx.default_window_icon = std::span<const std::uint8_t, kWindowIconBytes>(kDefaultWindowIcon);
  return ctx;
}

void configure_shell(const AppContext& context, webshell::ShellBuilder& builder) {
  builder.config = context.config;
  builder.assets = [table = context.assets](std::string_view uri) {
    return serve_app_asset(table, uri);
  };
  builder.access = context.access.control;
  builder.default_icon_rgba.assign(context.default_window_icon.begin(),
                                   context.default_window_icon.end());
  builder.default_icon_size = kWindowIconSize;
}

}  // namespace velto
