#include "main/language.h"

#include <array>
#include <optional>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "main/env.h"
#include "webshell/text.h"

namespace velto {
namespace {

using webshell::text::trim_white_space;

constexpr std::string_view CUT_CHARS = "-.@_";

std::string_view before_cut(std::string_view s) {
  auto pos = s.find_first_of(CUT_CHARS);
  return pos == std::string_view::npos ? s : s.substr(0, pos);
}

bool is_blank(const std::optional<std::string>& v) { return !v || trim_white_space(*v).empty(); }

}  // namespace

bool is_persian_lang(std::string_view tag) {
  const std::string lang = webshell::text::ascii_lower(before_cut(trim_white_space(tag)));
  static constexpr std::array<std::string_view, 5> persian = {"fa", "fas", "per", "pes", "prs"};
  for (auto p : persian) {
    if (lang == p) return true;
  }
  return false;
}

std::string window_title() {
  const auto language = read_env_text("LANGUAGE");
  std::optional<std::string> locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = read_env_text(name);
    if (!is_blank(v)) {
      locale = std::string(trim_white_space(*v));
      break;
    }
  }
  if (!locale) return std::string(ENGLISH_TITLE);
  if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) {
    return std::string(ENGLISH_TITLE);
  }
  std::string deciding = *locale;
  if (!is_blank(language)) {
    std::string_view rest = trim_white_space(*language);
    while (true) {
      auto colon = rest.find(':');
      auto entry = trim_white_space(rest.substr(0, colon));
      if (!entry.empty()) {
        deciding = std::string(entry);
        break;
      }
      if (colon == std::string_view::npos) break;
      rest = rest.substr(colon + 1);
    }
  }
  return std::string(is_persian_lang(deciding) ? PERSIAN_TITLE : ENGLISH_TITLE);
}

std::string detect_boot_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = read_env_text(name);
    if (!v) continue;
    auto part = before_cut(*v);
    auto u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(part.data(), static_cast<int32_t>(part.size())));
    u.toLower(icu::Locale::getRoot());
    std::string lower;
    u.toUTF8String(lower);
    if (lower.size() == 2) return lower;
  }
  return {};
}

}  // namespace velto
