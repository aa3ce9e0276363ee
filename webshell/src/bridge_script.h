// The bridge's own page script: defines the internal bridge object and, when the global API
// is on, the public API object, both frozen and non-writable. The invoke key lives only in the
// script's closure.
#pragma once

#include <string>
#include <string_view>

namespace webshell::detail {

inline constexpr const char* kMessageHandlerName = "webshellIpc";
inline constexpr const char* kIpcScheme = "webshell-ipc";
inline constexpr const char* kKeyHeader = "Webshell-Invoke-Key";
inline constexpr const char* kPageHeader = "Webshell-Page";
inline constexpr const char* kLengthHeader = "Webshell-Length";
// A JSON call whose text (key and envelope) would be at least this many UTF-16 code units long
// goes as a fetch to this prefix and the command's name, its arguments' JSON as the body,
// instead of a script message: turning a long string into text costs the UI process a call
// per byte on the message path.
inline constexpr std::size_t kLargeCallChars = 64 * 1024;
inline constexpr std::string_view kLargeCallPrefix = "webshell-ipc://localhost/json/";

std::string make_bridge_script(std::string_view key, bool global_api);

// The script that hands one event to the page's listeners; `payload_json` is compact JSON and
// `event` a valid event name.
std::string make_event_script(std::string_view event, std::string_view payload_json);

}  // namespace webshell::detail
