#include "main/speech.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "common/child_process.h"
#include "main/language.h"
#include "webshell/text.h"

namespace velto {
namespace {

constexpr const char* SPEECH_TOOL = "spd-say";

// A JSON float to the nearest 32-bit float; beyond the float range it saturates to infinity
// as rounding would, instead of the undefined conversion.
float nearest_float(double d) {
  if (std::isnan(d) || std::isinf(d)) return static_cast<float>(d);
  const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);  // FLT_MAX + half ulp
  constexpr float inf = std::numeric_limits<float>::infinity();
  if (std::fabs(d) >= limit) return d > 0 ? inf : -inf;
  if (std::fabs(d) > static_cast<double>(FLT_MAX)) return d > 0 ? FLT_MAX : -FLT_MAX;
  return static_cast<float>(d);
}

std::int32_t round_saturating(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0F) return std::numeric_limits<std::int32_t>::max();
  if (x < -2147483648.0F) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::round(x));  // halves away from zero
}

void silence() {
  Command c = new_command(SPEECH_TOOL);
  add_command_arg(c, "-C");
  (void)run_command_status(c);  // best effort: nothing to report if it fails
}

TtsAvailable& process_tts_available() {
  static TtsAvailable state;  // touched on the UI thread only
  return state;
}

}  // namespace

webshell::ArgResult<float> read_rate_arg(std::string_view command, const webshell::Payload& payload) {
  constexpr std::string_view key = "rate";
  auto found = webshell::lookup_arg(command, key, payload);
  if (!found.ok()) return found.error();
  const nlohmann::json* v = found.value();
  if (v == nullptr || v->is_null()) return 1.0F;
  if (v->is_number_unsigned()) return static_cast<float>(v->get<std::uint64_t>());
  if (v->is_number_integer()) return static_cast<float>(v->get<std::int64_t>());
  if (v->is_number_float()) return nearest_float(v->get<double>());
  return webshell::invalid_args_text(
      key, command, "invalid type: " + webshell::describe_json_value(*v) + ", expected f32");
}

std::string_view cut_speech_text(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0U) == 0x80U) continue;  // continuation byte
    if (chars == MAX_SPEECH_CHARS) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::int32_t speech_rate_value(float rate) {
  float r = rate;
  if (!(r >= LEAST_RATE)) r = LEAST_RATE;  // a NaN takes the least rate too
  if (r > GREATEST_RATE) r = GREATEST_RATE;
  const float shifted = r - 1.0F;
  const float x = shifted * 100.0F;
  std::int32_t n = round_saturating(x);
  if (n < -100) n = -100;
  if (n > 100) n = 100;
  return n;
}

std::string_view speech_language(std::string_view lang) {
  return lang.substr(0, std::min(lang.find_first_of("-_"), lang.size()));
}

std::vector<std::string> speak_arguments(std::string_view text, const std::optional<std::string>& lang,
                                         float rate) {
  std::vector<std::string> args = {"-r", std::to_string(speech_rate_value(rate))};
  if (lang) {
    args.emplace_back("-l");
    args.emplace_back(speech_language(*lang));
  }
  args.emplace_back("--");  // whatever the text looks like, it is not an option
  args.emplace_back(text);
  return args;
}

bool find_spd_say() {
  Command c = new_command("which");
  add_command_arg(c, SPEECH_TOOL);
  c.discard_output = true;
  auto status = run_command_status(c);
  return status.ok() && status->success();
}

bool probe_tts_available(TtsAvailable& state) {
  if (!state.computed) {
    state.value = find_spd_say();
    state.computed = true;
  }
  return state.value;
}

CommandResult tts_available() { return CommandResult::ok(probe_tts_available(process_tts_available())); }

CommandResult tts_speak(std::string_view text, const std::optional<std::string>& lang, float rate) {
  if (!find_spd_say()) return CommandResult::fail("no tts backend");
  const std::string_view cut = cut_speech_text(text);
  if (webshell::text::trim_white_space(cut).empty()) return CommandResult::ok();
  silence();
  Command c = new_command(SPEECH_TOOL);
  c.args = speak_arguments(cut, lang, rate);
  c.discard_output = true;
  if (auto started = spawn_command(c); !started) {
    return CommandResult::fail(started.error().message);
  }
  return CommandResult::ok();
}

CommandResult tts_stop() {
  if (find_spd_say()) silence();
  return CommandResult::ok();
}

}  // namespace velto
