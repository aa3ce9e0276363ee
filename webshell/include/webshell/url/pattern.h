// The subset of the WHATWG URL Pattern standard that the access rules use: constructor strings
// made of literal parts and "*" wildcards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webshell/url/url.h"

namespace webshell::url {

class UrlPattern {
 public:
  // None when the string does not compile (or uses syntax beyond the subset).
  static std::optional<UrlPattern> compile(std::string_view constructor_string,
                                           std::string_view base_url = {});
  bool test(const Url& input) const;
  bool test(std::string_view input) const;  // parsed first; false when it does not parse

  // Component patterns as the standard normalises them ("*" for wildcards).
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

}  // namespace webshell::url
