#include "signin/default_config.h"

#include "velto/build_settings.h"

namespace velto::signin {

SigninConfig default_signin_config() {
  return SigninConfig{signin_origin_for_host(velto::settings::PLATFORM_HOST),
                      velto::settings::EXTRA_CA_FILE};
}

}  // namespace velto::signin
