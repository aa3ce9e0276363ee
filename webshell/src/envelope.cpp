#include "envelope.h"

#include "json_reader.h"

namespace webshell::detail {
EnvelopeStatus parse_envelope(std::string_view message, const InvokeKey& key, CallEnvelope& out) {
  if (message.size() < InvokeKey::kTextLength || !key.matches(message.substr(0, InvokeKey::kTextLength)))
    return EnvelopeStatus::bad_key;
  std::string_view body = message.substr(InvokeKey::kTextLength);
  // Lone surrogates (which JSON.stringify escapes) arrive as U+FFFD rather than failing the call.
  nlohmann::json j;
  if (!read_json(body, j)) return EnvelopeStatus::malformed;
  if (!j.is_array() || j.size() != 3 || !j[0].is_string() || !j[1].is_string())
    return EnvelopeStatus::malformed;
  out.page = std::move(j[0].get_ref<std::string&>());
  out.command = std::move(j[1].get_ref<std::string&>());
  out.args = std::move(j[2]);
  return EnvelopeStatus::ok;
}

}  // namespace webshell::detail
