// How a text is written into an initialization script.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// A double-quoted JavaScript string literal that evaluates to the text.
std::string quote_literal(std::string_view text);

}  // namespace velto
