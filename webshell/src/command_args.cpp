/*
 * Reads typed arguments out of a call's payload and words the error when one does not fit. The
 * readers all go through lookup_arg, which tells a bytes payload from an absent key, and then
 * check the JSON type themselves. A failure comes back as an ArgError in the result, with text
 * from invalid_args_text and, for a wrong type, from describe_json_value. Required readers refuse
 * a missing key or null, while optional ones turn both into an empty optional.
 */
#include "webshell/command_args.h"

#include <cmath>
#include <sstream>
#include <utility>

namespace webshell {

// For key event and command shell:event.emit the text begins: invalid args `event` for command
// `shell:event.emit`: and the reason follows.
ArgError invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return ArgError{std::move(out)};
}

namespace {

// Whole numbers below 1e16 get a ".0", so that 3.0 is not reported as 3 and mistaken for an
// integer.
std::string format_float(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e16) {
    std::ostringstream o;
    o.precision(17);
    o << v;
    std::string s = o.str();
    if (s.find('.') == std::string::npos && s.find('e') == std::string::npos) s += ".0";
    return s;
  }
  // Seventeen significant digits identify a double exactly, at the price of longer text: 0.1
  // prints as 0.10000000000000001.
  std::ostringstream o;
  o.precision(17);
  o << v;
  return o.str();
}

// A number 5 where text is wanted gives: invalid type: integer `5`, expected a string.
std::string type_error(const nlohmann::json& found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += describe_json_value(found);
  out += ", expected ";
  out.append(expected);
  return out;
}

}  // namespace

// Scalars are described with their value, arrays and objects by kind alone, so a nested argument
// is not dumped into the message.
std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    // Handled apart from signed integers because a value above the int64 maximum would print as
    // negative if read as signed.
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + format_float(v.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      // dump adds the quotes and escapes. The replace handler substitutes invalid UTF-8, where the
      // default one would throw while an error is being reported.
      return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).insert(0, "string ");
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: break;
  }
  return "value";
}

// Has three outcomes: an error for a bytes payload, null for an absent key, or a pointer to the
// value. The pointer borrows from `payload` and must not outlive it or a change to it.
ArgResult<const nlohmann::json*> lookup_arg(std::string_view command, std::string_view key,
                                            const Payload& payload) {
  if (payload.index() == 1) {
    std::string reason = "command ";
    reason.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return invalid_args_text(key, command, reason);
  }
  const auto& obj = std::get<0>(payload);
  // Arguments that are not an object, such as null or an array, count as having no keys, so
  // optional readers accept them and required ones report a missing key.
  if (!obj.is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = obj.find(key);
  if (it == obj.end()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

namespace {

// The argument error of a required text key, or an empty value when the key holds a string.
ArgResult<std::string> read_command_arg_error(std::string_view command, std::string_view key,
                                              const Payload& payload) {
  auto found = lookup_arg(command, key, payload);
  if (!found.ok()) return found.error();
  const nlohmann::json* v = found.value();
  if (v == nullptr) {
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(key);
    return invalid_args_text(key, command, reason);
  }
  // An explicit null is present but not a string, so a required key reports it as an invalid type
  // rather than as missing.
  if (!v->is_string()) return invalid_args_text(key, command, type_error(*v, "a string"));
  return std::string();
}

}  // namespace

ArgResult<std::string> read_command_arg(std::string_view command, std::string_view key,
                                        const Payload& payload) {
  ArgResult<std::string> checked = read_command_arg_error(command, key, payload);
  if (!checked.ok()) return checked;
  // The check above has proved that the payload is JSON and the key holds a string, so this second
  // find cannot miss.
  return std::get<0>(payload).find(key)->get<std::string>();
}

// Moves the string out instead of copying it, which suits large text. The key stays in the payload
// with an empty string, so taking it a second time succeeds and yields "".
ArgResult<std::string> take_command_arg(std::string_view command, std::string_view key,
                                        Payload& payload) {
  ArgResult<std::string> checked = read_command_arg_error(command, key, payload);
  if (!checked.ok()) return checked;
  return std::exchange(std::get<0>(payload).find(key)->get_ref<std::string&>(), std::string());
}

ArgResult<std::optional<std::string>> read_optional_text_arg(std::string_view command,
                                                             std::string_view key,
                                                             const Payload& payload) {
  auto found = lookup_arg(command, key, payload);
  if (!found.ok()) return found.error();
  const nlohmann::json* v = found.value();
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return invalid_args_text(key, command, type_error(*v, "a string"));
  return std::optional<std::string>{v->get<std::string>()};
}

ArgResult<std::optional<double>> read_optional_number_arg(std::string_view command, std::string_view key,
                                                          const Payload& payload) {
  auto found = lookup_arg(command, key, payload);
  if (!found.ok()) return found.error();
  const nlohmann::json* v = found.value();
  if (v == nullptr || v->is_null()) return std::optional<double>{};
  // Integers pass as well and are converted, so 3 becomes 3.0; beyond 2^53 the conversion can
  // round.
  if (!v->is_number()) return invalid_args_text(key, command, type_error(*v, "f64"));
  return std::optional<double>{v->get<double>()};
}

ArgResult<std::optional<std::uint64_t>> read_optional_u64_arg(std::string_view command,
                                                              std::string_view key,
                                                              const Payload& payload) {
  auto found = lookup_arg(command, key, payload);
  if (!found.ok()) return found.error();
  const nlohmann::json* v = found.value();
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  // Must come before the signed branch, since is_number_integer is also true for unsigned values:
  // 2^63 read as int64 would turn negative and be refused.
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
  if (v->is_number_integer()) {
    // A non-negative value parsed as signed still counts; the reader only refuses a minus sign.
    auto n = v->get<std::int64_t>();
    if (n >= 0) return std::optional<std::uint64_t>{static_cast<std::uint64_t>(n)};
    return invalid_args_text(key, command,
                             "invalid value: " + describe_json_value(*v) + ", expected u64");
  }
  // Floating point numbers end here even when whole: 5.0 gives "invalid type: floating point
  // `5.0`, expected u64".
  return invalid_args_text(key, command, type_error(*v, "u64"));
}

}  // namespace webshell
