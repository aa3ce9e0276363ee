#include "main/start_address.h"

#include <cstdlib>

#include "main/panel_url.h"
#include "webshell/text.h"
#include "webshell/url/url.h"

namespace velto {

std::string choose_start_address(const std::vector<std::string>& args) {
  if (args.size() < 2) return PANEL_URL();
  const std::string& arg = args[1];
  // The argument list is read as text: bytes that are not UTF-8 make no address.
  if (!webshell::text::is_valid_utf8(arg, webshell::text::Nul::kRefused)) return PANEL_URL();
  auto parsed = webshell::url::parse_url(arg);
  auto panel = webshell::url::parse_url(PANEL_URL());
  if (!parsed || !panel) return PANEL_URL();
  if (parsed->scheme != "https") return PANEL_URL();
  auto host = webshell::url::url_host(*parsed);
  auto panel_host = webshell::url::url_host(*panel);
  if (!host || !panel_host || *host != *panel_host) return PANEL_URL();
  return arg;
}

void apply_webkit_env_defaults() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    // setenv without overwrite keeps a value that exists, an empty one included.
    setenv(name, "1", 0);
  }
}

}  // namespace velto
