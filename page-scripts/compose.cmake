# Composes the page scripts into one C++ source at build time.
#   cmake -DSRC=<folder> -DOUT=<file.cpp> -DDOMAIN=<platform domain> -P compose.cmake
# The pieces keep their order; each is already a self-contained function scope.
cmake_minimum_required(VERSION 3.25)

set(pieces desktop-bridge.js scope-guard.js install-bridge.js page-ready.js)

# A host name (ASCII, IDN names in their punycode form), so quoting it is all a literal needs.
if(NOT DOMAIN MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
  message(FATAL_ERROR "the platform domain '${DOMAIN}' is not a host name")
endif()
set(literal "\"${DOMAIN}\"")

set(delimiter "VELTOJS")
set(body "")
foreach(piece IN LISTS pieces)
  file(READ "${SRC}/${piece}" text)
  string(REPLACE "@PLATFORM_DOMAIN_LITERAL@" "${literal}" text "${text}")
  string(FIND "${text}" "@PLATFORM_DOMAIN" leftover)
  if(NOT leftover EQUAL -1)
    message(FATAL_ERROR "${piece}: a placeholder was left unreplaced")
  endif()
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${piece}: holds the literal's delimiter")
  endif()
  string(APPEND body "    R\"${delimiter}(${text})${delimiter}\",\n")
endforeach()

set(out "// Generated from page-scripts/*.js at build time; edit the scripts, not this file.
#include \"page_scripts/desktop_bridge.h\"

#include <string>

namespace velto {
namespace {

// One literal per piece keeps each well under the compilers' literal-length limit.
constexpr std::string_view kPieces[] = {
${body}};

}  // namespace

std::string_view desktop_bridge_script() {
  static const std::string script = [] {
    std::string s;
    for (std::string_view piece : kPieces) {
      s.append(piece);
      if (!s.empty() && s.back() != '\\n') s.push_back('\\n');
    }
    return s;
  }();
  return script;
}

}  // namespace velto
")

# Rewrite only on change, so a rebuild does not recompile for nothing.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL out)
  file(WRITE "${OUT}" "${out}")
endif()
