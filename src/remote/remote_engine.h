// The remote-desktop engine commands. They serve only a build whose panel is the remote-desktop
// panel; every other build answers "not the remote-desktop app".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/command_result.h"

namespace velto {

// The engine's info object with "installed" and "id" settled; keys in ascending byte order.
using RemoteEngineInfo = nlohmann::json;

// True when the panel address contains "/app/remote-desktop".
bool is_remote_desktop_build(std::string_view panel_url);

struct RemoteSetup {
  bool remote_desktop_build = false;
  std::vector<std::string> engine_candidates;  // tried in order
};
// The setup for a panel address, with the engine's usual places: engine/veltoremotedesktop
// beside the running program, /opt/velto-remote-desktop/, /usr/bin/.
RemoteSetup remote_setup_for(std::string_view panel_url);
std::vector<std::string> ENGINE_CANDIDATES();

std::optional<std::string> find_engine(const std::vector<std::string>& candidates);
// The merge of the engine's "--velto-info" output into the answer.
RemoteEngineInfo merge_engine_info(std::string_view engine_output);
// At least 8 characters, at most 128 bytes, no quote of either kind.
bool remote_password_ok(std::string_view password);

CommandResult velto_rd_info(const RemoteSetup& setup);
CommandResult velto_rd_start(const RemoteSetup& setup);
CommandResult velto_rd_new_password(const RemoteSetup& setup);
CommandResult velto_rd_set_password(const RemoteSetup& setup, std::string_view password);

}  // namespace velto
