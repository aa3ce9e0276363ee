// What the sign-in library needs to know about the platform it talks to.
#pragma once

#include <string>
#include <string_view>

namespace velto::signin {

struct SigninConfig {
  std::string origin;  // the sign-in origin: "https://" and the platform host, no path
  std::string extra_ca_file;  // a PEM certificate trusted besides the system's; empty for none
};

// "https://" followed by the host (which may carry a port).
std::string signin_origin_for_host(std::string_view host);

}  // namespace velto::signin
