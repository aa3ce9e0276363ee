// The URL-pattern subset and the label globs: a pattern, a NUL byte, an input URL, and
// optionally a NUL byte and a base URL for the pattern. The pattern is compiled as a constructor
// string and as a remote origin and tested against the input; as a glob it is checked against a
// plain backtracking matcher.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "webshell/url/glob.h"
#include "webshell/url/pattern.h"
#include "webshell/url/url.h"

namespace {

namespace url = webshell::url;

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "url_pattern_fuzz: %s\n", what);
  std::abort();
}

// "*" matches any run of bytes, none included; every other byte only itself. One pass over the
// pattern keeps the text positions its prefix can reach.
bool glob_reference(std::string_view pat, std::string_view text) {
  // reach[t]: the pattern prefix read so far matches text[0, t).
  std::string reach(text.size() + 1, 0);
  reach[0] = 1;
  for (char p : pat) {
    std::string next(text.size() + 1, 0);
    if (p == '*') {
      bool any = false;
      for (std::size_t t = 0; t <= text.size(); ++t) {
        any = any || reach[t];
        next[t] = any;
      }
    } else {
      for (std::size_t t = 0; t < text.size(); ++t)
        if (reach[t] && text[t] == p) next[t + 1] = 1;
    }
    reach.swap(next);
  }
  return reach[text.size()] != 0;
}

void test_pattern(const url::UrlPattern& p, std::string_view input,
                  const std::optional<url::Url>& parsed) {
  const bool by_text = p.test(input);
  if (parsed) {
    if (by_text != p.test(*parsed)) mismatch("testing the text and its parsed URL differ");
  } else if (by_text) {
    mismatch("matched a text that is no URL");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t first = text.find('\0');
  const std::string_view pattern = text.substr(0, first);
  std::string_view input, base;
  if (first != std::string_view::npos) {
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = rest.find('\0');
    input = rest.substr(0, second);
    if (second != std::string_view::npos) base = rest.substr(second + 1);
  }
  const std::optional<url::Url> parsed = url::parse(input);

  if (const auto p = url::UrlPattern::compile(pattern, base)) test_pattern(*p, input, parsed);
  if (const auto p = url::compile_remote_origin(pattern)) test_pattern(*p, input, parsed);
  if (const auto g = url::Glob::compile(pattern)) {
    if (g->matches(input) != glob_reference(pattern, input))
      mismatch("the glob and the plain matcher differ");
  }
  return 0;
}
