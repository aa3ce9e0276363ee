#include "main/env.h"

#include <cstdlib>
#include <string_view>

#include "webshell/text.h"

namespace velto {

std::optional<std::string> read_env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string_view s(v);
  if (!webshell::text::is_valid_utf8(s, webshell::text::Nul::kRefused)) return std::nullopt;
  return std::string(s);
}

}  // namespace velto
