// Speech output through the desktop's speech tool "spd-say".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_result.h"
#include "webshell/command_args.h"

namespace velto {

inline constexpr std::size_t MAX_SPEECH_CHARS = 400;  // Unicode scalar values
inline constexpr float LEAST_RATE = 0.1F;
inline constexpr float GREATEST_RATE = 2.0F;

// The `rate` argument: absent or null is 1.0, any JSON number the nearest 32-bit float, any
// other value the argument error text.
webshell::ArgResult<float> read_rate_arg(std::string_view command, const webshell::Payload& payload);

// The text cut to its first 400 Unicode scalar values (expects UTF-8).
std::string_view cut_speech_text(std::string_view text);
// The tool's rate value for a rate, computed in 32-bit float arithmetic: -90 to 100.
std::int32_t speech_rate_value(float rate);
// The language part of a tag: everything before its first "-" or "_".
std::string_view speech_language(std::string_view lang);
// The speaking run's arguments after the program name, in order.
std::vector<std::string> speak_arguments(std::string_view text, const std::optional<std::string>& lang,
                                         float rate);

// Whether "which spd-say" finds the tool (run afresh every call).
bool find_spd_say();

// The availability answer, probed once and then kept.
struct TtsAvailable {
  bool computed = false;
  bool value = false;
};
bool probe_tts_available(TtsAvailable& state);

// Command bodies.
CommandResult tts_available();  // the process-wide answer
CommandResult tts_speak(std::string_view text, const std::optional<std::string>& lang, float rate);
CommandResult tts_stop();

}  // namespace velto
