#include "velto/signin/config.h"

namespace velto::signin {

std::string signin_origin_for_host(std::string_view host) { return "https://" + std::string(host); }

}  // namespace velto::signin
