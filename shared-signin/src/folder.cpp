#include "velto/signin/folder.h"

#include <cstdio>
#include <cstdlib>

#include "velto/signin/text.h"

namespace velto::signin {

std::uint32_t fnv1a_low32(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return static_cast<std::uint32_t>(h);
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string signin_dir() {
  if (const char* own = std::getenv("VELTO_SIGNIN_DIR"); own && *own) return own;
  std::string base;
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) {
    base = rt;
  } else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
    base = tmp;
  } else {
    // An empty TMPDIR counts as unset: a folder relative to the working directory would
    // differ between programs and defeat the shared lock.
    base = "/tmp";
  }
  std::string_view home;
  if (const char* h = std::getenv("HOME"); h && is_valid_utf8(h)) home = h;
  char name[32];
  std::snprintf(name, sizeof name, "velto-signin-%08x", static_cast<unsigned>(fnv1a_low32(home)));
  return join_path(base, name);
}

}  // namespace velto::signin
