// The capability files of config/, compiled in as text at build time.
#pragma once

#include <string_view>

namespace velto {

extern const std::string_view kCapabilityJson;  // config/capability.json
extern const std::string_view kAppCommandsJson;  // config/app-commands.json

}  // namespace velto
