// The one panel address this build serves.
#pragma once

#include <string>

namespace velto {

// "https://" + the platform host + the panel path. Constant for the process.
const std::string& PANEL_URL();

}  // namespace velto
