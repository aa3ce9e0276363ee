// The URL Pattern standard (https://urlpattern.spec.whatwg.org/) for patterns made of literal text
// and full wildcards. Everything is parsed as the standard says (tokenizer, constructor string
// parser, pattern parser, canonicalisation through the URL parser); part lists holding anything
// else are refused. Matching runs on the part list directly: a component is
// literal * literal * ... * literal, and "*" is the standard's greedy "(.*)".
#include <unicode/uchar.h>

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal.h"
#include "pattern_internal.h"
#include "webshell/url/pattern.h"
#include "webshell/url/url.h"

namespace webshell::url {
namespace detail {

struct PatternAccess {
  using Component = UrlPattern::Component;
  static std::array<Component, 8>& components(UrlPattern& p) { return p.components_; }
  static const std::array<Component, 8>& components(const UrlPattern& p) { return p.components_; }
};

namespace {

using Component = PatternAccess::Component;

// Thrown inside this file only; the entry points turn it into a PatternStatus.
struct PatternError {
  PatternStatus status;
};
[[noreturn]] void invalid() { throw PatternError{PatternStatus::kInvalid}; }
[[noreturn]] void unsupported() { throw PatternError{PatternStatus::kUnsupported}; }

// ---- code points --------------------------------------------------------------------------------

// A string as code points, keeping the byte offset of each so substrings stay UTF-8.
struct CodePoints {
  std::string text;
  std::vector<char32_t> cps;
  std::vector<std::size_t> offsets;  // offsets[i] = byte offset of cps[i]; offsets[size] = end

  explicit CodePoints(std::string_view in)
      : text(is_valid_utf8(in) ? std::string(in) : repair_utf8(in)) {
    for (std::size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      offsets.push_back(i);
      cps.push_back(cp);
      i += len;
    }
    offsets.push_back(text.size());
  }
  std::size_t size() const { return cps.size(); }
  std::string substr(std::size_t pos, std::size_t len) const {
    return text.substr(offsets[pos], offsets[pos + len] - offsets[pos]);
  }
};

bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp == '$' || cp == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
  return cp == 0x200C || cp == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

// ---- tokenizer ----------------------------------------------------------------------------------

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar
};

struct Token {
  TokenType type;
  std::size_t index;  // code point index in the input
  std::string value;
};

std::vector<Token> tokenize(const CodePoints& in, bool lenient) {
  std::vector<Token> tokens;
  const std::size_t len = in.size();
  std::size_t index = 0, next = 0;
  char32_t cp = 0;
  auto get_next = [&] { cp = in.cps[next++]; };
  auto seek = [&](std::size_t i) {
    next = i;
    get_next();
  };
  auto add = [&](TokenType type, std::size_t next_pos, std::size_t value_pos, std::size_t value_len) {
    tokens.push_back({type, index, in.substr(value_pos, value_len)});
    index = next_pos;
  };
  auto add_len = [&](TokenType type, std::size_t next_pos, std::size_t value_pos) {
    add(type, next_pos, value_pos, next_pos - value_pos);
  };
  auto add_default = [&](TokenType type) { add_len(type, next, index); };
  auto error = [&](std::size_t next_pos, std::size_t value_pos) {
    if (!lenient) invalid();
    add_len(TokenType::kInvalidChar, next_pos, value_pos);
  };

  while (index < len) {
    seek(index);
    if (cp == '*') {
      add_default(TokenType::kAsterisk);
      continue;
    }
    if (cp == '+' || cp == '?') {
      add_default(TokenType::kOtherModifier);
      continue;
    }
    if (cp == '\\') {
      if (index == len - 1) {
        error(next, index);
        continue;
      }
      const std::size_t escaped_index = next;
      get_next();
      add_len(TokenType::kEscapedChar, next, escaped_index);
      continue;
    }
    if (cp == '{') {
      add_default(TokenType::kOpen);
      continue;
    }
    if (cp == '}') {
      add_default(TokenType::kClose);
      continue;
    }
    if (cp == ':') {
      std::size_t name_pos = next;
      const std::size_t name_start = name_pos;
      while (name_pos < len) {
        seek(name_pos);
        if (!is_valid_name_code_point(cp, name_pos == name_start)) break;
        name_pos = next;
      }
      if (name_pos <= name_start) {
        error(name_start, index);
        continue;
      }
      add_len(TokenType::kName, name_pos, name_start);
      continue;
    }
    if (cp == '(') {
      int depth = 1;
      std::size_t regexp_pos = next;
      const std::size_t regexp_start = regexp_pos;
      bool failed = false;
      while (regexp_pos < len) {
        seek(regexp_pos);
        if (cp > 0x7F || (regexp_pos == regexp_start && cp == '?')) {
          error(regexp_start, index);
          failed = true;
          break;
        }
        if (cp == '\\') {
          if (regexp_pos == len - 1) {
            error(regexp_start, index);
            failed = true;
            break;
          }
          get_next();
          if (cp > 0x7F) {
            error(regexp_start, index);
            failed = true;
            break;
          }
          regexp_pos = next;
          continue;
        }
        if (cp == ')') {
          if (--depth == 0) {
            regexp_pos = next;
            break;
          }
        } else if (cp == '(') {
          ++depth;
          if (regexp_pos == len - 1) {
            error(regexp_start, index);
            failed = true;
            break;
          }
          const std::size_t temporary = next;
          get_next();
          if (cp != '?') {
            error(regexp_start, index);
            failed = true;
            break;
          }
          next = temporary;
        }
        regexp_pos = next;
      }
      if (failed) continue;
      if (depth != 0) {
        error(regexp_start, index);
        continue;
      }
      const std::size_t regexp_len = regexp_pos - regexp_start - 1;
      if (regexp_len == 0) {
        error(regexp_start, index);
        continue;
      }
      add(TokenType::kRegexp, regexp_pos, regexp_start, regexp_len);
      continue;
    }
    add_default(TokenType::kChar);
  }
  add_len(TokenType::kEnd, index, index);
  return tokens;
}

// ---- parts --------------------------------------------------------------------------------------

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::kNone;
  std::string name, prefix, suffix;
};

struct Options {
  std::string delimiter;  // one ASCII code point or empty
  std::string prefix;
  bool ignore_case = false;
};
const Options kDefaultOptions{"", "", false};
const Options kHostnameOptions{".", "", false};
const Options kPathnameOptions{"/", "/", false};

using EncodingCallback = std::string (*)(std::string_view);

std::string escape_regexp(std::string_view in) {
  std::string out;
  for (char c : in) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp(options.delimiter) + "]+?";
}

// "parse a pattern string"
std::vector<Part> parse_pattern_string(std::string_view input, const Options& options,
                                       EncodingCallback encode) {
  const CodePoints cps(input);
  const std::vector<Token> tokens = tokenize(cps, false);
  const std::string segment_wildcard = segment_wildcard_regexp(options);
  std::vector<Part> parts;
  std::string pending;
  std::size_t index = 0;
  int next_numeric_name = 0;

  auto try_consume = [&](TokenType type) -> const Token* {
    if (tokens[index].type != type) return nullptr;
    return &tokens[index++];
  };
  auto try_consume_modifier = [&]() -> const Token* {
    if (const Token* t = try_consume(TokenType::kOtherModifier)) return t;
    return try_consume(TokenType::kAsterisk);
  };
  auto try_consume_regexp_or_wildcard = [&](const Token* name_token) -> const Token* {
    const Token* t = try_consume(TokenType::kRegexp);
    if (name_token == nullptr && t == nullptr) t = try_consume(TokenType::kAsterisk);
    return t;
  };
  auto consume_required = [&](TokenType type) {
    if (try_consume(type) == nullptr) invalid();
  };
  auto consume_text = [&] {
    std::string result;
    while (true) {
      const Token* t = try_consume(TokenType::kChar);
      if (t == nullptr) t = try_consume(TokenType::kEscapedChar);
      if (t == nullptr) break;
      result += t->value;
    }
    return result;
  };
  auto flush_pending = [&] {
    if (pending.empty()) return;
    std::string encoded = encode(pending);
    pending.clear();
    parts.push_back({PartType::kFixedText, std::move(encoded), Modifier::kNone, {}, {}, {}});
  };
  auto add_part = [&](const std::string& prefix, const Token* name_token,
                      const Token* regexp_or_wildcard, const std::string& suffix,
                      const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?") modifier = Modifier::kOptional;
      else if (modifier_token->value == "*") modifier = Modifier::kZeroOrMore;
      else if (modifier_token->value == "+") modifier = Modifier::kOneOrMore;
    }
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::kNone) {
      pending += prefix;  // a "{foo}" grouping is plain text
      return;
    }
    flush_pending();
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      if (prefix.empty()) return;
      parts.push_back({PartType::kFixedText, encode(prefix), modifier, {}, {}, {}});
      return;
    }
    std::string regexp_value;
    if (regexp_or_wildcard == nullptr) regexp_value = segment_wildcard;
    else if (regexp_or_wildcard->type == TokenType::kAsterisk) regexp_value = ".*";
    else regexp_value = regexp_or_wildcard->value;
    PartType type = PartType::kRegexp;
    if (regexp_value == segment_wildcard) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == ".*") {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name++);
    }
    for (const Part& p : parts) {
      if (p.name == name) invalid();  // duplicate group name
    }
    parts.push_back(
        {type, std::move(regexp_value), modifier, std::move(name), encode(prefix), encode(suffix)});
  };

  while (index < tokens.size()) {
    const Token* char_token = try_consume(TokenType::kChar);
    const Token* name_token = try_consume(TokenType::kName);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token != nullptr || regexp_or_wildcard != nullptr) {
      std::string prefix = char_token != nullptr ? char_token->value : std::string();
      if (!prefix.empty() && prefix != options.prefix) {
        pending += prefix;
        prefix.clear();
      }
      flush_pending();
      const Token* modifier_token = try_consume_modifier();
      add_part(prefix, name_token, regexp_or_wildcard, std::string(), modifier_token);
      continue;
    }
    const Token* fixed_token = char_token;
    if (fixed_token == nullptr) fixed_token = try_consume(TokenType::kEscapedChar);
    if (fixed_token != nullptr) {
      pending += fixed_token->value;
      continue;
    }
    if (try_consume(TokenType::kOpen) != nullptr) {
      const std::string prefix = consume_text();
      name_token = try_consume(TokenType::kName);
      regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      const std::string suffix = consume_text();
      consume_required(TokenType::kClose);
      const Token* modifier_token = try_consume_modifier();
      add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier_token);
      continue;
    }
    flush_pending();
    consume_required(TokenType::kEnd);
  }
  return parts;
}

std::string escape_pattern(std::string_view in) {
  std::string out;
  for (char c : in) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// "generate a pattern string" for the parts the subset keeps (fixed text, full wildcards, both
// without modifier).
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      result += escape_pattern(part.value);
      continue;
    }
    const bool custom_name = !is_ascii_digit(part.name[0]);
    bool needs_grouping = !part.suffix.empty() ||
                          (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::kFixedText && !options.prefix.empty() && !previous->value.empty() &&
        previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += '{';
    result += escape_pattern(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (!custom_name &&
        (previous == nullptr || previous->type == PartType::kFixedText ||
         previous->modifier != Modifier::kNone || needs_grouping || !part.prefix.empty())) {
      result += '*';
    } else {
      result += "(.*)";
    }
    result += escape_pattern(part.suffix);
    if (needs_grouping) result += '}';
  }
  return result;
}

// ---- matching -----------------------------------------------------------------------------------

bool same_char(char a, char b, bool icase) {
  return a == b || (icase && ascii_lower(a) == ascii_lower(b));
}

bool literal_at(std::string_view s, std::size_t pos, std::string_view lit, bool icase) {
  if (pos + lit.size() > s.size()) return false;
  for (std::size_t k = 0; k < lit.size(); ++k) {
    if (!same_char(s[pos + k], lit[k], icase)) return false;
  }
  return true;
}

// The leftmost position >= pos where `lit` fits before `limit`, or npos.
std::size_t find_literal(std::string_view s, std::size_t pos, std::size_t limit, std::string_view lit,
                         bool icase) {
  for (std::size_t q = pos; q + lit.size() <= limit; ++q) {
    if (literal_at(s, q, lit, icase)) return q;
  }
  return std::string_view::npos;
}

// Whether literals[from .. last-1] fit in order in s[pos, limit) (wildcards around each).
bool middle_fits(const Component& c, std::size_t from, std::string_view s, std::size_t pos,
                 std::size_t limit) {
  for (std::size_t k = from; k + 1 < c.literals.size(); ++k) {
    const std::size_t q = find_literal(s, pos, limit, c.literals[k], c.ignore_case);
    if (q == std::string_view::npos) return false;
    pos = q + c.literals[k].size();
  }
  return true;
}

bool component_test(const Component& c, std::string_view s) {
  const auto& lits = c.literals;
  if (lits.size() == 1) return s.size() == lits[0].size() && literal_at(s, 0, lits[0], c.ignore_case);
  const std::string_view first = lits.front(), last = lits.back();
  if (s.size() < first.size() + last.size()) return false;
  if (!literal_at(s, 0, first, c.ignore_case) ||
      !literal_at(s, s.size() - last.size(), last, c.ignore_case))
    return false;
  return middle_fits(c, 1, s, first.size(), s.size() - last.size());
}

// Like the regular expression "^lit0(.*)lit1(.*)...$": each group as long as the rest allows.
bool component_exec(const Component& c, std::string_view s, std::vector<std::string>& groups) {
  if (!component_test(c, s)) return false;
  const std::size_t wildcards = c.literals.size() - 1;
  if (wildcards == 0) return true;
  std::size_t pos = c.literals.front().size();
  const std::size_t limit = s.size() - c.literals.back().size();
  for (std::size_t i = 1; i < wildcards; ++i) {
    const std::string& lit = c.literals[i];
    for (std::size_t q = limit - lit.size() + 1; q-- > pos;) {
      if (literal_at(s, q, lit, c.ignore_case) && middle_fits(c, i + 1, s, q + lit.size(), limit)) {
        groups.emplace_back(s.substr(pos, q - pos));
        pos = q + lit.size();
        break;
      }
    }
  }
  groups.emplace_back(s.substr(pos, limit - pos));
  return true;
}

// ---- compiling a component ----------------------------------------------------------------------

Component compile_component(std::string_view input, EncodingCallback encode, const Options& options,
                            std::string& pattern_string) {
  const std::vector<Part> parts = parse_pattern_string(input, options, encode);
  Component c;
  c.ignore_case = options.ignore_case;
  for (const Part& part : parts) {
    if (part.modifier != Modifier::kNone) unsupported();
    if (part.type == PartType::kFixedText) {
      c.literals.back() += part.value;
    } else if (part.type == PartType::kFullWildcard) {
      c.literals.back() += part.prefix;
      c.literals.push_back(part.suffix);
      c.names.push_back(part.name);
    } else {
      unsupported();  // segment wildcards (":name") and regular expressions
    }
  }
  pattern_string = generate_pattern_string(parts, options);
  return c;
}

bool matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (component_test(protocol, scheme)) return true;
  }
  return false;
}

// ---- canonicalisation (encoding callbacks) ------------------------------------------------------

Url dummy_url() {
  Url u;
  u.scheme = "https";
  u.host = "dummy.invalid";
  u.path = "/";
  return u;
}

std::string canonicalize_protocol(std::string_view value) {
  if (value.empty()) return {};
  const auto parsed = parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) invalid();
  return parsed->scheme;
}

std::string canonicalize_userinfo(std::string_view value) {
  std::string out;
  percent_encode(out, value, kUserinfoSet);
  return out;
}

std::string canonicalize_hostname(std::string_view value) {
  if (value.empty()) return {};
  Url u = dummy_url();
  if (!basic_parse(value, nullptr, u, State::kHostname)) invalid();
  return u.host.value_or("");
}

std::string canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!is_ascii_hex(c) && c != '[' && c != ']' && c != ':') invalid();
    out.push_back(ascii_lower(c));
  }
  return out;
}

std::string canonicalize_port_with(std::string_view value, std::string_view protocol) {
  if (value.empty()) return {};
  Url u = dummy_url();
  u.scheme = protocol;
  if (!basic_parse(value, nullptr, u, State::kPort)) invalid();
  return u.port ? std::to_string(*u.port) : std::string();
}
std::string canonicalize_port(std::string_view value) { return canonicalize_port_with(value, ""); }

std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return {};
  const bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  Url u = dummy_url();
  u.path.clear();
  basic_parse(modified, nullptr, u, State::kPathStart);
  if (leading_slash) return u.path;
  // A ".." segment may have taken the "-" with it ("a/.." leaves "/"): nothing is left then.
  return u.path.size() < 2 ? std::string() : u.path.substr(2);
}

std::string canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return {};
  Url u = dummy_url();
  u.path.clear();
  u.opaque_path = true;
  if (!basic_parse(value, nullptr, u, State::kOpaquePath)) invalid();
  return u.path;
}

std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return {};
  Url u = dummy_url();
  u.query.emplace();
  basic_parse(value, nullptr, u, State::kQuery);
  return *u.query;
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return {};
  Url u = dummy_url();
  u.fragment.emplace();
  basic_parse(value, nullptr, u, State::kFragment);
  return *u.fragment;
}

// ---- constructor string parser ------------------------------------------------------------------

enum class CState {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone
};

class ConstructorParser {
 public:
  explicit ConstructorParser(std::string_view input) : in_(input), tokens_(tokenize(in_, true)) {}

  PatternInit run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::kEnd) {
        if (state_ == CState::kInit) {
          rewind();
          if (is_hash_prefix()) change_state(CState::kHash, 1);
          else if (is_search_prefix()) change_state(CState::kSearch, 1);
          else change_state(CState::kPathname, 0);
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == CState::kAuthority) {
          rewind_and_set_state(CState::kHostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(CState::kDone, 0);
        break;
      }
      if (tokens_[token_index_].type == TokenType::kOpen) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::kClose) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case CState::kInit:
          if (is_non_special_pattern_char(token_index_, ":")) rewind_and_set_state(CState::kProtocol);
          break;
        case CState::kProtocol:
          if (is_non_special_pattern_char(token_index_, ":")) {
            compute_protocol_matches_special_scheme();
            CState next = CState::kPathname;
            std::size_t skip = 1;
            if (is_non_special_pattern_char(token_index_ + 1, "/") &&
                is_non_special_pattern_char(token_index_ + 2, "/")) {
              next = CState::kAuthority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = CState::kAuthority;
            }
            change_state(next, skip);
          }
          break;
        case CState::kAuthority:
          if (is_non_special_pattern_char(token_index_, "@")) rewind_and_set_state(CState::kUsername);
          else if (is_non_special_pattern_char(token_index_, "/") || is_search_prefix() ||
                   is_hash_prefix())
            rewind_and_set_state(CState::kHostname);
          break;
        case CState::kUsername:
          if (is_non_special_pattern_char(token_index_, ":")) change_state(CState::kPassword, 1);
          else if (is_non_special_pattern_char(token_index_, "@")) change_state(CState::kHostname, 1);
          break;
        case CState::kPassword:
          if (is_non_special_pattern_char(token_index_, "@")) change_state(CState::kHostname, 1);
          break;
        case CState::kHostname:
          if (is_non_special_pattern_char(token_index_, "[")) ++ipv6_bracket_depth_;
          else if (is_non_special_pattern_char(token_index_, "]")) --ipv6_bracket_depth_;
          else if (is_non_special_pattern_char(token_index_, ":") && ipv6_bracket_depth_ == 0)
            change_state(CState::kPort, 1);
          else if (is_non_special_pattern_char(token_index_, "/")) change_state(CState::kPathname, 0);
          else if (is_search_prefix()) change_state(CState::kSearch, 1);
          else if (is_hash_prefix()) change_state(CState::kHash, 1);
          break;
        case CState::kPort:
          if (is_non_special_pattern_char(token_index_, "/")) change_state(CState::kPathname, 0);
          else if (is_search_prefix()) change_state(CState::kSearch, 1);
          else if (is_hash_prefix()) change_state(CState::kHash, 1);
          break;
        case CState::kPathname:
          if (is_search_prefix()) change_state(CState::kSearch, 1);
          else if (is_hash_prefix()) change_state(CState::kHash, 1);
          break;
        case CState::kSearch:
          if (is_hash_prefix()) change_state(CState::kHash, 1);
          break;
        case CState::kHash:
        case CState::kDone: break;
      }
      token_index_ += token_increment_;
    }
    // A hostname without a port means the default port.
    if (result_.hostname && !result_.port) result_.port.emplace();
    return result_;
  }

 private:
  std::optional<std::string>* field(CState s) {
    switch (s) {
      case CState::kProtocol: return &result_.protocol;
      case CState::kUsername: return &result_.username;
      case CState::kPassword: return &result_.password;
      case CState::kHostname: return &result_.hostname;
      case CState::kPort: return &result_.port;
      case CState::kPathname: return &result_.pathname;
      case CState::kSearch: return &result_.search;
      case CState::kHash: return &result_.hash;
      default: return nullptr;
    }
  }

  void change_state(CState new_state, std::size_t skip) {
    if (auto* f = field(state_)) *f = make_component_string();
    if (state_ != CState::kInit && new_state != CState::kDone) {
      const bool before_hostname = state_ == CState::kProtocol || state_ == CState::kAuthority ||
                                   state_ == CState::kUsername || state_ == CState::kPassword;
      const bool before_pathname = before_hostname || state_ == CState::kHostname ||
                                   state_ == CState::kPort;
      if (before_hostname &&
          (new_state == CState::kPort || new_state == CState::kPathname ||
           new_state == CState::kSearch || new_state == CState::kHash) &&
          !result_.hostname) {
        result_.hostname.emplace();
      }
      if (before_pathname && (new_state == CState::kSearch || new_state == CState::kHash) &&
          !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_pathname || state_ == CState::kPathname) && new_state == CState::kHash &&
          !result_.search) {
        result_.search.emplace();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(CState s) {
    rewind();
    state_ = s;
  }

  const Token& safe_token(std::size_t i) const {
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }

  bool is_non_special_pattern_char(std::size_t i, std::string_view value) const {
    const Token& t = safe_token(i);
    if (t.value != value) return false;
    return t.type == TokenType::kChar || t.type == TokenType::kEscapedChar ||
           t.type == TokenType::kInvalidChar;
  }

  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::kName && previous != TokenType::kRegexp &&
           previous != TokenType::kClose && previous != TokenType::kAsterisk;
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }

  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    return in_.substr(start, token.index - start);
  }

  void compute_protocol_matches_special_scheme() {
    std::string pattern_string;
    const Component protocol = compile_component(make_component_string(), canonicalize_protocol,
                                                 kDefaultOptions, pattern_string);
    protocol_matches_special_scheme_ = matches_special_scheme(protocol);
  }

  CodePoints in_;
  std::vector<Token> tokens_;
  PatternInit result_;
  std::size_t component_start_ = 0, token_index_ = 0, token_increment_ = 1;
  int group_depth_ = 0, ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  CState state_ = CState::kInit;
};

// ---- URLPatternInit processing ------------------------------------------------------------------

std::string process_base_string(const std::string& input, bool pattern) {
  return pattern ? escape_pattern(input) : input;
}

bool is_absolute_pathname(std::string_view input, bool pattern) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (!pattern || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// "process a URLPatternInit" with the given type ("pattern" or "url") and default values.
PatternInit process_init(const PatternInit& init, bool pattern,
                         const std::optional<std::string>& defaults) {
  PatternInit result;
  if (defaults) {
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = *defaults;
  }
  std::optional<Url> base;
  if (init.base_url) {
    base = parse(*init.base_url);
    if (!base) invalid();
    if (!init.protocol) result.protocol = process_base_string(base->scheme, pattern);
    if (!pattern && !init.protocol && !init.hostname && !init.port && !init.username)
      result.username = process_base_string(base->username, pattern);
    if (!pattern && !init.protocol && !init.hostname && !init.port && !init.username && !init.password)
      result.password = process_base_string(base->password, pattern);
    if (!init.protocol && !init.hostname)
      result.hostname = process_base_string(base->host.value_or(""), pattern);
    if (!init.protocol && !init.hostname && !init.port)
      result.port = base->port ? std::to_string(*base->port) : "";
    if (!init.protocol && !init.hostname && !init.port && !init.pathname)
      result.pathname = process_base_string(base->path, pattern);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = process_base_string(base->query.value_or(""), pattern);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
      result.hash = process_base_string(base->fragment.value_or(""), pattern);
  }
  if (init.protocol) {
    std::string_view v = *init.protocol;
    if (!v.empty() && v.back() == ':') v.remove_suffix(1);
    result.protocol = pattern ? std::string(v) : canonicalize_protocol(v);
  }
  if (init.username) result.username = pattern ? *init.username : canonicalize_userinfo(*init.username);
  if (init.password) result.password = pattern ? *init.password : canonicalize_userinfo(*init.password);
  if (init.hostname) result.hostname = pattern ? *init.hostname : canonicalize_hostname(*init.hostname);
  const std::string protocol = result.protocol.value_or("");
  if (init.port) result.port = pattern ? *init.port : canonicalize_port_with(*init.port, protocol);
  if (init.pathname) {
    result.pathname = *init.pathname;
    if (base && !base->opaque_path && !is_absolute_pathname(*result.pathname, pattern)) {
      const std::string base_path = process_base_string(base->path, pattern);
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos)
        result.pathname = base_path.substr(0, slash + 1) + *result.pathname;
    }
    if (!pattern) {
      result.pathname = (is_special_scheme(protocol) || protocol.empty())
                            ? canonicalize_pathname(*result.pathname)
                            : canonicalize_opaque_pathname(*result.pathname);
    }
  }
  if (init.search) {
    std::string_view v = *init.search;
    if (!v.empty() && v.front() == '?') v.remove_prefix(1);
    result.search = pattern ? std::string(v) : canonicalize_search(v);
  }
  if (init.hash) {
    std::string_view v = *init.hash;
    if (!v.empty() && v.front() == '#') v.remove_prefix(1);
    result.hash = pattern ? std::string(v) : canonicalize_hash(v);
  }
  return result;
}

bool hostname_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

UrlPattern create(const PatternInput& input, const std::optional<std::string>& base_url,
                  bool ignore_case) {
  PatternInit init;
  if (const auto* s = std::get_if<std::string>(&input)) {
    init = ConstructorParser(*s).run();
    if (!base_url && !init.protocol) invalid();
    if (base_url) init.base_url = base_url;
  } else {
    if (base_url) invalid();
    init = std::get<PatternInit>(input);
  }
  PatternInit p = process_init(init, true, std::nullopt);
  for (auto* f :
       {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
    if (!*f) *f = "*";
  }
  if (is_special_scheme(*p.protocol) && *p.port == std::to_string(default_port(*p.protocol)))
    p.port->clear();

  UrlPattern pattern;
  auto& c = PatternAccess::components(pattern);
  c[0] = compile_component(*p.protocol, canonicalize_protocol, kDefaultOptions, pattern.protocol);
  c[1] = compile_component(*p.username, canonicalize_userinfo, kDefaultOptions, pattern.username);
  c[2] = compile_component(*p.password, canonicalize_userinfo, kDefaultOptions, pattern.password);
  c[3] = compile_component(
      *p.hostname, hostname_is_ipv6(*p.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
      kHostnameOptions, pattern.hostname);
  c[4] = compile_component(*p.port, canonicalize_port, kDefaultOptions, pattern.port);
  Options options = kDefaultOptions;
  options.ignore_case = ignore_case;
  if (matches_special_scheme(c[0])) {
    Options path_options = kPathnameOptions;
    path_options.ignore_case = ignore_case;
    c[5] = compile_component(*p.pathname, canonicalize_pathname, path_options, pattern.pathname);
  } else {
    c[5] = compile_component(*p.pathname, canonicalize_opaque_pathname, options, pattern.pathname);
  }
  c[6] = compile_component(*p.search, canonicalize_search, options, pattern.search);
  c[7] = compile_component(*p.hash, canonicalize_hash, options, pattern.hash);
  return pattern;
}

// The eight component strings of a parsed URL, without allocating.
struct UrlComponents {
  std::array<std::string_view, 8> values;
  char port[8];
  explicit UrlComponents(const Url& u) {
    std::size_t port_len = 0;
    if (u.port)
      port_len = static_cast<std::size_t>(std::to_chars(port, port + sizeof port, *u.port).ptr - port);
    values = {u.scheme,
              u.username,
              u.password,
              u.host ? std::string_view(*u.host) : std::string_view(),
              std::string_view(port, port_len),
              u.path,
              u.query ? std::string_view(*u.query) : std::string_view(),
              u.fragment ? std::string_view(*u.fragment) : std::string_view()};
  }
};

}  // namespace

PatternStatus create_pattern(const PatternInput& input, const std::optional<std::string>& base_url,
                             bool ignore_case, std::optional<UrlPattern>& out) {
  out.reset();
  try {
    out = create(input, base_url, ignore_case);
    return PatternStatus::kOk;
  } catch (const PatternError& e) {
    return e.status;
  }
}

PatternStatus parse_constructor_string(std::string_view input, PatternInit& out) {
  try {
    out = ConstructorParser(input).run();
    return PatternStatus::kOk;
  } catch (const PatternError& e) {
    return e.status;
  }
}

MatchStatus match_pattern(const UrlPattern& pattern, const PatternInput& input,
                          const std::optional<std::string>& base_url, MatchResult* result) {
  std::array<std::string, 8> values;
  if (const auto* init = std::get_if<PatternInit>(&input)) {
    if (base_url) return MatchStatus::kError;
    PatternInit applied;
    try {
      applied = process_init(*init, false, std::string());
    } catch (const PatternError&) {
      return MatchStatus::kNoMatch;
    }
    values = {*applied.protocol, *applied.username, *applied.password, *applied.hostname,
              *applied.port,     *applied.pathname, *applied.search,   *applied.hash};
  } else {
    std::optional<Url> base;
    if (base_url) {
      base = parse(*base_url);
      if (!base) return MatchStatus::kNoMatch;
    }
    const auto url = parse(std::get<std::string>(input), base ? &*base : nullptr);
    if (!url) return MatchStatus::kNoMatch;
    const UrlComponents parts(*url);
    for (std::size_t i = 0; i < 8; ++i) values[i] = parts.values[i];
  }
  const auto& components = PatternAccess::components(pattern);
  for (std::size_t i = 0; i < 8; ++i) {
    if (!component_test(components[i], values[i])) return MatchStatus::kNoMatch;
  }
  if (result != nullptr) {
    for (std::size_t i = 0; i < 8; ++i) {
      std::vector<std::string> groups;
      component_exec(components[i], values[i], groups);
      (*result)[i].input = values[i];
      (*result)[i].groups.clear();
      for (std::size_t g = 0; g < groups.size(); ++g)
        (*result)[i].groups.emplace_back(components[i].names[g], groups[g]);
    }
  }
  return MatchStatus::kMatch;
}

}  // namespace detail

std::optional<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                              std::string_view base_url) {
  std::optional<UrlPattern> out;
  std::optional<std::string> base;
  if (!base_url.empty()) base.emplace(base_url);
  detail::create_pattern(std::string(constructor_string), base, false, out);
  return out;
}

bool UrlPattern::test(const Url& input) const {
  const detail::UrlComponents parts(input);
  for (std::size_t i = 0; i < 8; ++i) {
    if (!detail::component_test(components_[i], parts.values[i])) return false;
  }
  return true;
}

bool UrlPattern::test(std::string_view input) const {
  const auto url = parse(input);
  return url && test(*url);
}

std::optional<UrlPattern> compile_remote_origin(std::string_view origin) {
  detail::PatternInit init;
  if (detail::parse_constructor_string(origin, init) != detail::PatternStatus::kOk) return std::nullopt;
  if (!init.protocol || !init.hostname || init.hostname->empty()) return std::nullopt;
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  std::optional<UrlPattern> out;
  detail::create_pattern(init, std::nullopt, false, out);
  return out;
}

}  // namespace webshell::url
