// Glob patterns for window labels: "*" matches any run of characters, none included; every
// other character matches only itself; case-sensitive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webshell::url {

class Glob {
 public:
  static std::optional<Glob> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

}  // namespace webshell::url
