// The subset of the WHATWG URL Pattern standard that the access rules use: constructor strings
// made of literal parts and "*" wildcards. Named groups (":id"), regexp groups other than "(.*)"
// and modifiers ("?", "+", "*" after a group or "{...}") are refused at compile time.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/url/url.h"

namespace webshell::url {

namespace detail {
struct PatternAccess;
}

class UrlPattern {
 public:
  // None when the string does not compile (or uses syntax beyond the subset).
  static std::optional<UrlPattern> compile(std::string_view constructor_string,
                                           std::string_view base_url = {});
  bool test(const Url& input) const;
  bool test(std::string_view input) const;  // parsed first; false when it does not parse

  // Component patterns as the standard normalises them ("*" for wildcards).
  std::string protocol, username, password, hostname, port, pathname, search, hash;

 private:
  friend struct detail::PatternAccess;
  // A compiled component: literals[0] * literals[1] * ... ("*" matches any run, none included).
  struct Component {
    std::vector<std::string> literals{std::string()};
    std::vector<std::string> names;  // the group name of each "*"
    bool ignore_case = false;
  };
  std::array<Component, 8> components_;  // protocol, username, ..., hash
};

// A remote origin such as "https://app.example" (a port may follow) or "https://*.example" as a
// pattern for every page of that origin: the constructor string is parsed, then a pathname that
// is absent, empty or "/" becomes "*", and a search or hash that is absent or empty becomes "*".
// A port left out means the scheme's default port only. None when it does not compile or names
// no protocol and hostname. (Do not write "https://host/*?*#*" instead: the standard reads a
// "?" right after "*" as a modifier, so that string does not mean "any query".)
std::optional<UrlPattern> compile_remote_origin(std::string_view origin);

}  // namespace webshell::url
