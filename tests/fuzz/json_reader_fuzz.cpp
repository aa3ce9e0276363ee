// The bridge's JSON reader against nlohmann::json::parse. Where both define the result they must
// agree exactly (types, -0.0, key order, the last of repeated keys). The reader's documented
// departures are mapped first: a lone surrogate escape reads as U+FFFD (rewritten to \ufffd for
// nlohmann), nesting deeper than 512 is refused, and a byte-order mark or a NUL byte, which
// nlohmann skips or stops at, makes the text malformed.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json_reader.h"
#include "same_json.h"

namespace {

using nlohmann::json;
using velto::test::replace_lone_surrogates;
using velto::test::same_json;

// Nesting levels as the reader counts them: every container is one, an empty one included.
int depth(const json& v) {
  if (!v.is_structured()) return 0;
  int inner = 0;
  for (const json& e : v) {
    const int d = depth(e);
    if (d > inner) inner = d;
  }
  return inner + 1;
}

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "json_reader_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json ours = "untouched";
  const bool ok = webshell::detail::read_json(text, ours);
  if (!ok && ours != json("untouched")) mismatch("a refusal changed the target");

  const bool nul = text.find('\0') != std::string_view::npos;
  const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
  const json theirs = json::parse(replace_lone_surrogates(text), nullptr, false);
  if (ok) {
    if (nul || bom) mismatch("accepted a NUL byte or a byte-order mark");
    if (theirs.is_discarded()) mismatch("accepted a text that nlohmann refuses");
    if (!same_json(ours, theirs)) mismatch("read another value than nlohmann");
  } else if (!theirs.is_discarded() && !nul && !bom && depth(theirs) <= 512) {
    mismatch("refused a text that nlohmann reads");
  }
  return 0;
}
