// WHATWG URL parsing and serialisation (https://url.spec.whatwg.org/). Host checks made with
// this parser are security decisions, so it must agree with the browser engine: hosts go
// through ICU's UTS #46, as in WebKitGTK. Where the engine is older than the standard it refuses
// a few inputs that this parser accepts (all-ASCII "xn--" labels that are not valid Punycode);
// no input that the engine accepts gets another host here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webshell::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host: domain, IPv4, "[IPv6]", opaque, or empty
      // (file:///); none: no host
  std::optional<std::uint16_t> port;  // none: absent or the scheme's default
  std::string path;  // serialised path
  bool opaque_path = false;
  std::optional<std::string> query;  // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;
  std::string origin() const;  // serialised origin; "null" for opaque ones (file: included)
  bool is_special() const;
};

// Parses input, resolved against base when given. None on failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The program's address parse: an absolute address only, no base.
std::optional<Url> parse_url(std::string_view input);
// The host of a parsed address as text; none when it has no host.
std::optional<std::string> url_host(const Url& u);

// The standard's domain to ASCII (UTS #46 through ICU) of a percent-decoded UTF-8 domain. Not
// strict (as the host parser uses it), an all-ASCII domain is lower-cased without ToASCII.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace webshell::url
