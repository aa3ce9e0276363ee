// Label globs: "*" matches any run of characters (none included); everything else is literal.
#include "webshell/url/glob.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace webshell::url {

std::optional<Glob> Glob::compile(std::string_view pattern) {
  Glob g;
  g.source_ = pattern;
  return g;
}

bool Glob::matches(std::string_view text) const {
  // Classic linear-time wildcard matching with one backtrack point (the last "*" seen).
  const std::string_view pat = source_;
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pat.size() && pat[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace webshell::url
