// A strict JSON reader for the bridge's call texts, much faster than nlohmann::json::parse on
// long strings, building the same value nlohmann would.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace webshell::detail {

// Reads one JSON text (white space around it: space, tab, line feed, carriage return only).
// On success fills `out` with the value nlohmann::json::parse gives, with one difference: a lone
// UTF-16 surrogate escape (\ud800 without its pair, or a low half alone) becomes U+FFFD
// instead of refusing the text. Returns false, leaving `out` as it was, on malformed JSON,
// invalid UTF-8, a number too large for a double, or nesting deeper than 512. Never throws.
bool read_json(std::string_view text, nlohmann::json& out);

}  // namespace webshell::detail
