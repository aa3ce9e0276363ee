#include "velto/signin/switch.h"

#include <cstdlib>

#include "velto/signin/text.h"

namespace velto::signin {

bool shared_signin_enabled() {
  const char* raw = std::getenv("VELTO_SHARED_SIGNIN");
  if (!raw || !is_valid_utf8(raw)) return true;
  return trim_white_space(raw) != "0";
}

}  // namespace velto::signin
