// The sign-in configuration of this build: its platform host and its extra certificate.
#pragma once

#include "velto/signin/config.h"

namespace velto::signin {

SigninConfig default_signin_config();

}  // namespace velto::signin
