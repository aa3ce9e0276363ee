// The URL Pattern machinery behind UrlPattern, with the standard's inputs and results (component
// dictionaries, base URLs, ignoreCase, exec() groups), for the library and its tests.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "webshell/url/pattern.h"

namespace webshell::url::detail {

// URLPatternInit: absent members are std::nullopt.
struct PatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

enum class PatternStatus {
  kOk,
  kInvalid,  // the standard throws a TypeError
  kUnsupported,  // valid, but beyond the subset (named or regexp groups, modifiers)
};

using PatternInput = std::variant<std::string, PatternInit>;

// "create" a URL pattern from a constructor string (with an optional base URL) or a dictionary.
PatternStatus create_pattern(const PatternInput& input, const std::optional<std::string>& base_url,
                             bool ignore_case, std::optional<UrlPattern>& out);

// "parse a constructor string" (lenient tokens).
PatternStatus parse_constructor_string(std::string_view input, PatternInit& out);

struct ComponentMatch {
  std::string input;
  std::vector<std::pair<std::string, std::string>> groups;  // name -> matched text, in order
};
// protocol, username, password, hostname, port, pathname, search, hash
using MatchResult = std::array<ComponentMatch, 8>;

enum class MatchStatus { kMatch, kNoMatch, kError };

// "match" (exec/test): `result` may be null when only the outcome is wanted.
MatchStatus match_pattern(const UrlPattern& pattern, const PatternInput& input,
                          const std::optional<std::string>& base_url, MatchResult* result);

}  // namespace webshell::url::detail
