// The shell's own update: the progress event after each chunk, starting the finished installer
// by its kind, and ending the program 0.9 s later so that the installer can replace it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/command_result.h"
#include "torvan/downloads.h"
#include "webshell/shell.h"

namespace velto {

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "velto://update-progress";

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;  // -1 when total is 0
};

// -1 for total 0; else received / total * 100 rounded half away from zero, at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);
UpdateProgress make_update_progress(std::uint64_t received, std::uint64_t total);
// {"received":R,"total":T,"percent":P}, in exactly that order.
std::string update_progress_text(const UpdateProgress& progress);

// Emits the event to every page that listens for it.
webshell::Status emit_update_progress(const webshell::App& app, const UpdateProgress& progress);

// The chunk command: append_update_chunk, with the progress event to the application's pages
// (its failure ignored).
CommandResult velto_update_chunk(const webshell::App& app, UpdateSlot& slot, std::string_view data);

// Starts the pending update's installer; on success runs `after_start` (the exit timer) and
// answers the installer's path.
CommandResult start_update_installer(UpdateSlot& slot, const std::function<void()>& after_start);
// The install command: start_update_installer, after which a plain thread runs
// exit_after_installer with a copy of the handle.
CommandResult velto_update_install(const webshell::App& app, UpdateSlot& slot);

// Sleeps 900 ms, then asks the application to exit with status 0 (or ends the process with 0
// when the event loop has ended already).
void exit_after_installer(webshell::App app);

}  // namespace velto
