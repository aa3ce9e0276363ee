// Semantic versions ("1.1.0", "2.0.0-rc.1+build.5").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;  // without the "-"
  std::string build;  // without the "+"
  bool operator==(const SemVer&) const = default;
};

// None unless the whole text is a semantic version: three numbers without leading zeros, then
// an optional "-" pre-release and an optional "+" build part of dot-separated identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace velto
