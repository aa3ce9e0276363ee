// Reading the environment as text.
#pragma once

#include <optional>
#include <string>

namespace velto {

// The variable's value when it exists and is valid UTF-8; otherwise none.
std::optional<std::string> read_env_text(const char* name);

}  // namespace velto
