// Readers for the parameters of page commands. Each gives the value or the argument error text
// "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/expected.h"
#include "webshell/shell.h"

namespace webshell {

// An argument error: the whole text the page is answered.
struct ArgError {
  std::string text;
};

template <class T>
using ArgResult = Expected<T, ArgError>;  // the value, or the argument error

ArgError invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// The reader's description of a JSON value, as in "invalid type: {found}, expected {what}".
std::string describe_json_value(const nlohmann::json& value);

// Looks a key up in the payload: the member, nullptr when absent (or not an object), or the
// bytes-payload error text.
ArgResult<const nlohmann::json*> lookup_arg(std::string_view command, std::string_view key,
                                            const Payload& payload);

ArgResult<std::string> read_command_arg(std::string_view command, std::string_view key,
                                        const Payload& payload);
// As read_command_arg, but moves the string out of the payload, which keeps the key with an
// empty string: for a request that owns its payload and reads the key once (long texts).
ArgResult<std::string> take_command_arg(std::string_view command, std::string_view key,
                                        Payload& payload);
ArgResult<std::optional<std::string>> read_optional_text_arg(std::string_view command,
                                                             std::string_view key,
                                                             const Payload& payload);
ArgResult<std::optional<double>> read_optional_number_arg(std::string_view command, std::string_view key,
                                                          const Payload& payload);
ArgResult<std::optional<std::uint64_t>> read_optional_u64_arg(std::string_view command,
                                                              std::string_view key,
                                                              const Payload& payload);

}  // namespace webshell
