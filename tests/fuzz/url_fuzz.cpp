// The WHATWG URL parser: an input, optionally followed by a NUL byte and a base URL. Beyond
// crashes and sanitizer reports it checks the standard's own promises: a serialised URL is
// ASCII, and parsing it again gives the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/url/url.h"

namespace {

namespace url = webshell::url;

[[noreturn]] void mismatch(const char* what, const std::string& href) {
  std::fprintf(stderr, "url_fuzz: %s: %s\n", what, href.c_str());
  std::abort();
}

void check(const url::Url& u) {
  const std::string href = u.href();
  for (unsigned char c : href)
    if (c < 0x20 || c >= 0x7F) mismatch("the serialisation is not printable ASCII", href);
  (void)u.origin();
  const std::optional<url::Url> again = url::parse(href);
  if (!again) mismatch("the serialisation does not parse", href);
  if (again->href() != href) mismatch("the serialisation parses to another URL", href);
  if (again->host != u.host || again->port != u.port || again->path != u.path ||
      again->query != u.query || again->fragment != u.fragment || again->scheme != u.scheme)
    mismatch("the serialisation parses to other components", href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = text.find('\0');
  const std::string_view input = text.substr(0, nul);

  if (const auto u = url::parse_url(input)) check(*u);
  (void)url::domain_to_ascii(input);
  (void)url::domain_to_ascii(input, true);
  if (nul != std::string_view::npos) {
    const auto base = url::parse(text.substr(nul + 1));
    if (base) {
      check(*base);
      if (const auto u = url::parse(input, &*base)) check(*u);
    }
  }
  return 0;
}
