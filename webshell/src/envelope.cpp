#include "envelope.h"

namespace webshell::detail {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at s[i] ("\\" at i), or -1.
int escape_unit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hex_value(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool is_high(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string repair_lone_surrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i++]);
      continue;
    }
    int unit = escape_unit(s, i);
    if (unit < 0) {  // another escape: copy both characters so "\\u" stays literal
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high(unit) && is_low(escape_unit(s, i + 6))) {
      out.append(s.substr(i, 12));
      i += 12;
    } else if (is_high(unit) || is_low(unit)) {
      out.append("\\ufffd");
      i += 6;
    } else {
      out.append(s.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

EnvelopeStatus parse_envelope(std::string_view message, const InvokeKey& key, CallEnvelope& out) {
  if (message.size() < InvokeKey::kTextLength ||
      !key.matches(message.substr(0, InvokeKey::kTextLength)))
    return EnvelopeStatus::bad_key;
  std::string_view body = message.substr(InvokeKey::kTextLength);
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) j = nlohmann::json::parse(repair_lone_surrogates(body), nullptr, false);
  if (!j.is_array() || j.size() != 3 || !j[0].is_string() || !j[1].is_string())
    return EnvelopeStatus::malformed;
  out.page = std::move(j[0].get_ref<std::string&>());
  out.command = std::move(j[1].get_ref<std::string&>());
  out.args = std::move(j[2]);
  return EnvelopeStatus::ok;
}

}  // namespace webshell::detail
