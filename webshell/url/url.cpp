// The basic URL parser state machine, the URL serializer and origins (URL Standard, "URLs").
// The machine runs on UTF-8 bytes: every state tests only ASCII code points, and every
// percent-encode set holds all non-ASCII code points, so byte-wise encoding is UTF-8 encoding.
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal.h"
#include "webshell/url/url.h"

namespace webshell::url {
namespace detail {
namespace {

// Lies outside the byte range 0 to 255, which is why the machine widens the current byte to int:
// no input byte, 0xFF included, can be mistaken for the end.
constexpr int kEof = -1;

// Matches exactly two characters, such as "C:" or "C|". The path state later rewrites the second
// one to ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Looks at the front of the remaining input: "C:" and "C|/x" match, "C:x" does not, because the
// letter pair has to be followed by a path, query or fragment delimiter or by the end.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// OR-ing with 0x20 folds 'E' (0x45) onto 'e' (0x65), so "%2E" and "%2e" both count as an encoded
// dot.
bool iequals_2e(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}
bool is_single_dot(std::string_view s) { return s == "." || iequals_2e(s); }
// The length selects the spelling: 2 for "..", 4 for ".%2e" or "%2e.", 6 for "%2e%2e". The size
// checks also keep the indexing in bounds.
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4)
    return (s[0] == '.' && iequals_2e(s.substr(1))) || (iequals_2e(s.substr(0, 3)) && s[3] == '.');
  return s.size() == 6 && iequals_2e(s.substr(0, 3)) && iequals_2e(s.substr(3));
}

// The first segment of a list path ("/a/b" -> "a"); empty when the path is empty.
std::string_view first_segment(const std::string& path) {
  if (path.empty()) return {};
  // The search starts at 1 to step over the leading slash. For "/a/b" it finds index 2, giving one
  // character from index 1. The returned view points into the argument, so that string must
  // outlive it.
  const auto end = path.find('/', 1);
  return std::string_view(path).substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// Drops the last segment together with its slash: "/a/b" becomes "/a", and "/a" becomes empty. An
// empty path stays as it is, so surplus ".." segments cannot climb above the root.
void shorten_path(Url& url) {
  std::string& path = url.path;
  if (url.scheme == "file" && path.size() == 3 && path[0] == '/' && is_ascii_alpha(path[1]) &&
      path[2] == ':') {
    return;  // a path that is just a normalized Windows drive letter stays
  }
  const auto slash = path.rfind('/');
  if (slash != std::string::npos) path.resize(slash);
}

bool includes_credentials(const Url& url) { return !url.username.empty() || !url.password.empty(); }

// Removes leading and trailing C0 controls and spaces (when `trim`) and every tab and newline;
// repairs ill-formed UTF-8. Returns `in` itself when nothing needs changing.
std::string_view preprocess(std::string_view in, bool trim, std::string& storage) {
  if (trim) {
    while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
    while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  }
  // One scan decides whether a copy is needed; UTF-8 validation is skipped for pure ASCII input.
  bool tabs = false, non_ascii = false;
  for (char c : in) {
    tabs = tabs || c == '\t' || c == '\n' || c == '\r';
    non_ascii = non_ascii || static_cast<unsigned char>(c) >= 0x80;
  }
  const bool repair = non_ascii && !is_valid_utf8(in);
  if (!tabs && !repair) return in;
  if (tabs) {
    storage.reserve(in.size());
    for (char c : in) {
      if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
    }
  } else {
    storage.assign(in);
  }
  if (repair) storage = repair_utf8(storage);
  // The view now refers to the caller's storage, which therefore has to live as long as the view
  // is used.
  return storage;
}

}  // namespace

// With kNone this parses a whole URL into a fresh `url`. With any other state it starts there and
// edits one part of an existing `url`. The path, query and fragment states append to what `url`
// holds, so a caller replacing one of these must empty it first. A false result does not imply an
// untouched `url`: under the host override, "a.com:99999" stores the host before the port is
// rejected.
bool basic_parse(std::string_view raw, const Url* base, Url& url, const State state_override) {
  const bool has_override = state_override != State::kNone;
  std::string storage;
  // Edges are trimmed for whole URLs only; with an override, leading and trailing spaces are part
  // of the value. Tabs and newlines go in both cases.
  const std::string_view in = preprocess(raw, !has_override, storage);
  const auto n = static_cast<std::ptrdiff_t>(in.size());

  State state = has_override ? state_override : State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = is_special_scheme(url.scheme);
  // Scheme changes go through here so that `special` stays in step with url.scheme. That flag
  // decides whether a backslash counts as a slash, how the host is parsed and which query set
  // applies.
  auto set_scheme = [&](std::string_view scheme) {
    url.scheme = scheme;
    special = is_special_scheme(url.scheme);
  };

  std::ptrdiff_t p = 0;
  // Each pass handles one byte, or the end. A state that does `--p` hands the same byte to the
  // next state, since the loop adds one again. The pointer is signed because stepping back from
  // index 0 makes it -1 for a moment.
  for (;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(p)]) : kEof;
    // "remaining starts with": the code points after the pointer (only used when c is not EOF).
    auto remaining_starts_with = [&](char ch) {
      return p + 1 < n && in[static_cast<std::size_t>(p + 1)] == ch;
    };
    auto from_pointer = [&]() {
      return p < n ? in.substr(static_cast<std::size_t>(p)) : std::string_view();
    };

    switch (state) {
      case State::kNone: return false;

      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::kScheme;
        } else if (!has_override) {
          state = State::kNoScheme;
          --p;
        } else {
          return false;
        }
        break;

      case State::kScheme:
        if (c != kEof && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          if (has_override) {
            // A scheme change that is not allowed returns true with the URL unchanged. Going from
            // "http" to "foo" is such a case, because one is special and the other is not; the
            // next two checks cover "file" in the same way.
            if (is_special_scheme(url.scheme) != is_special_scheme(buffer)) return true;
            if ((includes_credentials(url) || url.port) && buffer == "file") return true;
            if (url.scheme == "file" && url.host && url.host->empty()) return true;
          }
          set_scheme(buffer);
          if (has_override) {
            // The port may have become the default through the new scheme: an http URL on port 443
            // loses its port when switched to https.
            if (url.port && *url.port == default_port(url.scheme)) url.port.reset();
            return true;
          }
          buffer.clear();
          if (url.scheme == "file") {
            // Reached without consuming the slashes after the colon; the file states handle those,
            // along with any base.
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // No slash after a non-special scheme, as in "mailto:a", so the rest is one plain
            // string without segments or dot handling.
            url.opaque_path = true;
            url.path.clear();
            state = State::kOpaquePath;
          }
        } else if (!has_override) {
          // No colon ended the scheme, so the letters read so far belong to something else, such
          // as the relative path "a/b". The buffer must be emptied or they would appear twice.
          buffer.clear();
          state = State::kNoScheme;
          p = -1;  // start over from the first code point
        } else {
          return false;
        }
        break;

      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so a fragment is the one
        // thing that can be applied to it. Empty input fails here too, as the end is not '#'.
        if (base == nullptr || (base->opaque_path && c != '#')) return false;
        if (base->opaque_path && c == '#') {
          set_scheme(base->scheme);
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment.emplace();
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        // Both ways into this state, from the no-scheme state and from "http:foo" style input,
        // have already checked that base is not null.
        set_scheme(base->scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          // Everything is copied first and then cut back by what follows. At the end of input the
          // copy stands, so an empty reference yields the base without its fragment.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            // A new path replaces the query and the last base segment: "c" against "/a/b?q" starts
            // from "/a" and ends as "/a/c".
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) ++p;
        else --p;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // An earlier '@' turned out to be part of the credentials, so it is put back in encoded
          // form. For "u:p@q@h" the first '@' stores "u" and "p", and the second appends "%40q" to
          // the password.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // The first colon separates username from password; later ones are password data. The
            // flag lives outside the loop because the credentials can arrive in several pieces.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            std::string& target = password_token_seen ? url.password : url.username;
            const auto b = static_cast<unsigned char>(ch);
            if (kUserinfoSet[b]) percent_encode_byte(target, b);
            else target.push_back(ch);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return false;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kHost:
      case State::kHostname:
        if (has_override && url.scheme == "file") {
          --p;
          state = State::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          if (state_override == State::kHostname) return false;
          auto host = parse_host(buffer, !special);
          if (!host) return false;
          url.host = std::move(host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return false;
          // A host cannot be emptied while a username, password or port depends on it.
          if (has_override && buffer.empty() && (includes_credentials(url) || url.port)) return false;
          auto host = parse_host(buffer, !special);
          if (!host) return false;
          url.host = std::move(host);
          buffer.clear();
          state = State::kPathStart;
          if (has_override) return true;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   has_override) {
          if (!buffer.empty()) {
            unsigned long port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<unsigned long>(d - '0');
              // Testing after each digit keeps the sum small however long the input is, while
              // leading zeros are harmless: "00080" gives 80.
              if (port > 65535) return false;
            }
            // A default port is stored as absent, so href() and origin() leave it out.
            if (static_cast<int>(port) == default_port(url.scheme)) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
            if (has_override) return true;
          }
          // An override that found no digits has nothing to store and reports failure.
          if (has_override) return false;
          state = State::kPathStart;
          --p;
        } else {
          return false;
        }
        break;

      case State::kFile:
        set_scheme("file");
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // A reference that names its own drive discards the base path; otherwise just the last
            // segment goes.
            if (!starts_with_windows_drive_letter(from_pointer())) shorten_path(url);
            else url.path.clear();
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            const std::string_view first = first_segment(base->path);
            if (!starts_with_windows_drive_letter(from_pointer()) && first.size() == 2 &&
                is_ascii_alpha(first[0]) && first[1] == ':') {
              url.path.push_back('/');
              url.path.append(first);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!has_override && is_windows_drive_letter(buffer)) {
            state = State::kPath;  // the buffer is kept and used by the path state
          } else if (buffer.empty()) {
            url.host.emplace();
            if (has_override) return true;
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return false;
            if (*host == "localhost") host->clear();
            url.host = std::move(host);
            if (has_override) return true;
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override && c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (!has_override && c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        } else if (has_override && !url.host) {
          url.path.push_back('/');
        }
        break;

      case State::kPath:
        // With an override, '?' and '#' are path data and fall through to the encoding branch
        // instead of ending the path.
        if (c == kEof || c == '/' || (special && c == '\\') ||
            (!has_override && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special && c == '\\');
          // A dot segment at the end leaves a trailing slash: "/a/b/.." gives "/a/", whereas
          // "/a/b/../c" gives "/a/c". The slash is not added mid-path because the next segment
          // brings its own.
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.push_back('/');
          } else {
            // Applies to the first segment only: "C|" becomes "C:", the form shorten_path
            // recognizes and keeps.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path.push_back('/');
            url.path.append(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          const auto b = static_cast<unsigned char>(c);
          if (kPathSet[b]) percent_encode_byte(buffer, b);
          else buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // Just the last space before '?' or '#' is encoded, so the path does not end in a bare
          // space if the query and fragment are later removed. "data:x  #f" keeps one space and
          // then has "%20".
          if (remaining_starts_with('?') || remaining_starts_with('#')) url.path += "%20";
          else url.path.push_back(' ');
        } else if (c != kEof) {
          const auto b = static_cast<unsigned char>(c);
          if (kC0ControlSet[b]) percent_encode_byte(url.path, b);
          else url.path.push_back(static_cast<char>(c));
        }
        break;

      case State::kQuery:
        // UTF-8 only, so each code point can be encoded as it comes instead of at the end.
        if (!has_override && c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          if (!url.query) url.query.emplace();
          const auto b = static_cast<unsigned char>(c);
          // The set depends on the scheme, so the scheme has to be settled before the query is
          // read.
          if ((special ? kSpecialQuerySet : kQuerySet)[b]) percent_encode_byte(*url.query, b);
          else url.query->push_back(static_cast<char>(c));
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          if (!url.fragment) url.fragment.emplace();
          const auto b = static_cast<unsigned char>(c);
          if (kFragmentSet[b]) percent_encode_byte(*url.fragment, b);
          else url.fragment->push_back(static_cast<char>(c));
        }
        break;
    }
    // Stops after the end has been processed. A state that stepped back at the end leaves p below
    // n, which gives the next state its own pass over the end.
    if (p >= n) break;
  }
  return true;
}

}  // namespace detail

bool Url::is_special() const { return detail::is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out;
  out.reserve(scheme.size() + (host ? host->size() : 0) + path.size() + 16 +
              (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0));
  out.append(scheme).push_back(':');
  if (host) {
    out.append("//");
    if (!username.empty() || !password.empty()) {
      out.append(username);
      // The colon is written only with a password; a password without a username gives ":p@".
      if (!password.empty()) out.append(":").append(password);
      out.push_back('@');
    }
    out.append(*host);
    if (port) {
      char buf[8];
      // A 16-bit port has at most five digits, so the buffer suffices and the result needs no
      // error check.
      auto r = std::to_chars(buf, buf + sizeof buf, *port);
      out.push_back(':');
      out.append(buf, r.ptr);
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without a host, a path such as "//x" would be read back as an authority. Writing "foo:/.//x"
    // avoids this, as parsing drops the single dot and restores "//x".
    out.append("/.");
  }
  out.append(path);
  if (query) out.append("?").append(*query);
  if (fragment) out.append("#").append(*fragment);
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    const auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || scheme == "file" || !host) return "null";
  std::string out = scheme + "://" + *host;
  if (port) {
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, *port);
    out.push_back(':');
    out.append(buf, r.ptr);
  }
  return out;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  std::optional<Url> url(std::in_place);
  // A failed parse may have filled some members already; the reset keeps that partial URL from
  // reaching the caller.
  if (!detail::basic_parse(input, base, *url, detail::State::kNone)) url.reset();
  return url;
}

std::optional<Url> parse_url(std::string_view input) { return parse(input, nullptr); }

std::optional<std::string> url_host(const Url& u) { return u.host; }

}  // namespace webshell::url
