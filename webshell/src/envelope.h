// The text that the bridge's page script posts for one call: the invoke key, then the JSON
// array [page address, command name, arguments].
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "invoke_key.h"

namespace webshell::detail {

struct CallEnvelope {
  std::string page;  // the calling document's address, as its script saw it
  std::string command;
  nlohmann::json args;
};

enum class EnvelopeStatus { ok, bad_key, malformed };

EnvelopeStatus parse_envelope(std::string_view message, const InvokeKey& key, CallEnvelope& out);

}  // namespace webshell::detail
