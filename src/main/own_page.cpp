#include "main/own_page.h"

#include "main/panel_url.h"
#include "webshell/url/url.h"

namespace velto {

bool is_own_page_address(std::string_view label, const std::string& current_address) {
  auto panel = webshell::url::parse_url(PANEL_URL());
  if (!panel) return false;
  auto current = webshell::url::parse_url(current_address);
  if (!current) return false;
  if (current->scheme != "https") return false;
  if (webshell::url::url_host(*current) != webshell::url::url_host(*panel)) return false;
  return label == "main";
}

bool is_own_page(const webshell::Window& window) {
  auto current = webshell::current_url(window);
  if (!current) return false;
  return is_own_page_address(window.label(), *current);
}

}  // namespace velto
