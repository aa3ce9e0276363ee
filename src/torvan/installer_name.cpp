// The installer-name check of the begin commands.
#include <string>
#include <string_view>

#include "torvan/downloads.h"
#include "torvan/text_util.h"

namespace velto {
namespace {

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

webshell::Expected<std::string> sanitize_installer_name(std::string_view filename) {
  const auto sep = filename.find_last_of("/\\");
  if (sep != std::string_view::npos) filename.remove_prefix(sep + 1);
  // Bytes of non-ASCII characters are never kept, so dropping by byte drops whole characters.
  std::string name;
  name.reserve(filename.size() < 256 ? filename.size() : 256);
  for (char c : filename) {
    if (kept(c)) name.push_back(c);
  }
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return webshell::Error{"bad installer name"};
  const auto last = name.find_last_not_of('.');
  name = name.substr(first, last - first + 1);
  if (name.empty() || name.size() > 128) return webshell::Error{"bad installer name"};
  const std::string lower = ascii_lower(name);
  for (std::string_view suffix : INSTALLER_SUFFIXES) {
    if (lower.size() >= suffix.size() &&
        std::string_view(lower).substr(lower.size() - suffix.size()) == suffix) {
      return name;
    }
  }
  return webshell::Error{"unsupported installer kind"};
}

}  // namespace velto
