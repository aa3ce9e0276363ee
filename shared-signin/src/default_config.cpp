#include "velto/build_settings.h"
#include "velto/signin/config.h"

namespace velto::signin {

std::string signin_origin_for_host(std::string_view host) { return "https://" + std::string(host); }

SigninConfig default_signin_config() {
  return SigninConfig{signin_origin_for_host(velto::settings::PLATFORM_HOST), velto::settings::EXTRA_CA_FILE};
}

}  // namespace velto::signin
