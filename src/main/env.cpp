#include "main/env.h"

#include <cstdlib>
#include <string_view>

#include <glib.h>

namespace velto {

bool is_valid_utf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

std::optional<std::string> read_env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string_view s(v);
  if (!is_valid_utf8(s)) return std::nullopt;
  return std::string(s);
}

}  // namespace velto
