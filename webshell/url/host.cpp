// Host parsing (URL Standard, "Hosts"): domains through UTS #46 (ICU), IPv4, IPv6, opaque hosts.
// Also the percent-encode sets the parser shares.
#include <unicode/uidna.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal.h"
#include "webshell/url/url.h"

namespace webshell::url {
namespace detail {
namespace {

constexpr EncodeSet make_set(std::string_view extra, const EncodeSet* base) {
  EncodeSet s{};
  if (base != nullptr) s = *base;
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) s[static_cast<std::size_t>(b)] = true;
  }
  for (char c : extra) s[static_cast<unsigned char>(c)] = true;
  return s;
}

constexpr EncodeSet kC0 = make_set("", nullptr);
constexpr EncodeSet kFragment = make_set(" \"<>`", &kC0);
constexpr EncodeSet kQuery = make_set(" \"#<>", &kC0);
constexpr EncodeSet kSpecialQuery = make_set("'", &kQuery);
constexpr EncodeSet kPath = make_set("?^`{}", &kQuery);
constexpr EncodeSet kUserinfo = make_set("/:;=@[\\]|", &kPath);
constexpr EncodeSet kComponent = make_set("$%&+,", &kUserinfo);

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Forbidden host code points (all ASCII, so bytes suffice).
bool is_forbidden_host_byte(unsigned char b) {
  switch (b) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool is_forbidden_domain_byte(unsigned char b) {
  return is_forbidden_host_byte(b) || b <= 0x1F || b == '%' || b == 0x7F;
}

// ---- IPv4 -------------------------------------------------------------------------------------

constexpr std::uint64_t kTooBig = std::uint64_t{1} << 40;  // anything above 2^32 fails the same way

// The IPv4 number parser; none on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  if (in.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : in) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (c < '0' || c >= '0' + radix) return std::nullopt;
      digit = c - '0';
    }
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

// "Ends in a number" (input is ASCII and non-empty).
bool ends_in_a_number(std::string_view in) {
  if (in.back() == '.') in.remove_suffix(1);
  const auto dot = in.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
  for (char c : last.substr(2)) {
    if (!is_ascii_hex(c)) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view in) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (in.size() > 1 && in.back() == '.') in.remove_suffix(1);  // trailing empty part
  std::size_t start = 0;
  while (true) {
    const auto dot = in.find('.', start);
    const std::string_view part =
        in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;  // more than four parts
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void append_number(std::string& out, unsigned value, int base) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value, base);
  out.append(buf, r.ptr);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int i = 3; i >= 0; --i) {
    append_number(out, (address >> (8 * i)) & 0xFF, 10);
    if (i != 0) out.push_back('.');
  }
  return out;
}

// ---- IPv6 -------------------------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto c = [&]() -> int { return p < n ? static_cast<unsigned char>(in[p]) : -1; };

  if (c() == ':') {
    if (p + 1 >= n || in[p + 1] != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (c() != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex(c())) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(c())));
      ++p;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_ascii_digit(c())) return std::nullopt;
        while (is_ascii_digit(c())) {
          const int number = c() - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(
            address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++p;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // Find the first longest run (length > 1) of zero pieces.
  int compress = -1, longest = 1, found = -1, size = 0;
  for (int i = 0; i < 8; ++i) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      if (size > longest) {
        compress = found;
        longest = size;
      }
      found = -1;
      size = 0;
    } else {
      if (found == -1) found = i;
      ++size;
    }
  }
  if (size > longest) compress = found;

  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    const unsigned piece = address[static_cast<std::size_t>(i)];
    if (ignore0 && piece == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    append_number(out, piece, 16);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- opaque hosts -----------------------------------------------------------------------------

std::optional<std::string> parse_opaque_host(std::string_view in) {
  for (char ch : in) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  std::string out;
  out.reserve(in.size());
  percent_encode(out, in, kC0ControlSet);
  return out;
}

// ---- IDNA -------------------------------------------------------------------------------------

// UTS #46 instances; ICU's IDNA instances are immutable and safe to share between threads.
const UIDNA* uts46(bool strict) {
  auto open = [](std::uint32_t options) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(options, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  };
  constexpr std::uint32_t kBase = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                  UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
  static const UIDNA* const lenient = open(kBase);
  static const UIDNA* const strict_idna = open(kBase | UIDNA_USE_STD3_RULES);
  return strict ? strict_idna : lenient;
}

// Unicode ToASCII with the URL standard's flags: CheckBidi, CheckJoiners, Transitional_Processing
// false, and UseSTD3ASCIIRules, CheckHyphens and VerifyDnsLength set to `strict`. ICU always
// checks hyphens and lengths, so those error bits are ignored when not strict.
std::optional<std::string> unicode_to_ascii(std::string_view domain, bool strict) {
  const UIDNA* idna = uts46(strict);
  if (idna == nullptr) return std::nullopt;
  constexpr std::uint32_t kIgnoredWhenLenient =
      UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                               out.data(), static_cast<int32_t>(out.size()), &info,
                                               &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(len) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    std::uint32_t errors = info.errors;
    if (!strict) errors &= ~kIgnoredWhenLenient;
    if (errors != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  return std::nullopt;
}

}  // namespace

const EncodeSet kC0ControlSet = kC0, kFragmentSet = kFragment, kQuerySet = kQuery,
                kSpecialQuerySet = kSpecialQuery, kPathSet = kPath, kUserinfoSet = kUserinfo,
                kComponentSet = kComponent;

void percent_encode_byte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

bool is_special_scheme(std::string_view s) { return default_port(s) != -1 || s == "file"; }

int default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return -1;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  std::optional<std::string> ascii;
  if (input.find('%') == std::string_view::npos) {
    ascii = domain_to_ascii(input, false);
  } else {
    ascii = domain_to_ascii(percent_decode(input), false);
  }
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    const auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii;
}

}  // namespace detail

// The URL standard's "domain parser" (domain to ASCII). `domain` is UTF-8, already
// percent-decoded; invalid UTF-8 fails (it would decode to U+FFFD, which ToASCII refuses).
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::optional<std::string> result;
  if (be_strict || !ascii) {
    if (!ascii && !detail::is_valid_utf8(domain)) return std::nullopt;
    result = detail::unicode_to_ascii(domain, be_strict);
    if (!result || be_strict) return result;
  } else {
    // Not strict and ASCII: lower-cased, whatever ToASCII makes of it (web compatibility).
    result.emplace(domain);
    for (char& c : *result) c = detail::ascii_lower(c);
  }
  if (result->empty()) return std::nullopt;
  for (char c : *result) {
    if (detail::is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace webshell::url
