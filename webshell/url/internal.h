// Internals of webshell_url shared by its sources (and its tests): percent-encode sets, the host
// parser and the basic URL parser with a state override, as the URL Pattern standard uses it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/text.h"
#include "webshell/url/url.h"

namespace webshell::url::detail {

// A percent-encode set as a byte table: true means "percent-encode this byte". Every set holds all
// bytes >= 0x7F, so encoding the UTF-8 bytes of a string one by one is UTF-8 percent-encoding.
using EncodeSet = std::array<bool, 256>;
extern const EncodeSet kC0ControlSet, kFragmentSet, kQuerySet, kSpecialQuerySet, kPathSet, kUserinfoSet,
    kComponentSet;

void percent_encode_byte(std::string& out, unsigned char byte);
inline void percent_encode(std::string& out, std::string_view in, const EncodeSet& set) {
  for (char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    if (set[b]) percent_encode_byte(out, b);
    else out.push_back(ch);
  }
}
using text::percent_decode;

inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(int c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
using text::ascii_lower;

bool is_special_scheme(std::string_view scheme);
// The default port of a special scheme, or -1.
int default_port(std::string_view scheme);

using text::is_valid_utf8;
using text::repair_utf8;

// The host parser: the serialised host, or none on failure. `is_opaque` is "url is not special".
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// States of the basic URL parser; kNone means "no state override".
enum class State : std::uint8_t {
  kNone,
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser. Without a state override `url` must be a fresh Url; with one it is the
// URL to modify. False on failure.
bool basic_parse(std::string_view input, const Url* base, Url& url, State state_override);

}  // namespace webshell::url::detail
