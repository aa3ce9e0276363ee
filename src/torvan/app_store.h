// App-store installs from the download slot into ~/Applications or through the package tool,
// the list of installed programs, and starting one of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/command_result.h"
#include "torvan/downloads.h"

namespace velto {

struct InstallOutcome {
  int exit = 0;  // 0 for an AppImage; the package tool's code, -1 by signal
  std::optional<std::string> path;  // AppImage only: where the program now lies
  nlohmann::json to_json() const;  // {"exit":E} or {"exit":E,"path":P}
};

struct InstalledApp {
  std::string key;  // the file name
  std::string location;  // the Applications folder joined with the file name
  std::string name;  // the file name less every trailing ".AppImage"
  std::string version;  // "" when the name holds none
  nlohmann::json to_json() const;
};

// Pure rules of the listing, for the tests and the job.
std::string installed_app_name(std::string_view file_name);
std::string installed_app_version(std::string_view file_name);

// Runs a job on the blocking pool and hands its result to `reply` on the pool's thread; a job
// that throws or cannot be run answers the runtime's failure text.
void run_blocking_job_then(std::string_view job_name, std::function<CommandResult()> job, Reply reply);
// The same, waiting for it. Tests may pass a runner that calls the job at once.
using JobRunner =
    std::function<CommandResult(std::string_view job_name, std::function<CommandResult()> job)>;
CommandResult run_on_blocking_pool(std::string_view job_name, std::function<CommandResult()> job);

// HOME is read at the time of the call. The forms with a reply answer from the blocking pool
// (or at once, for a failed check) and never wait; the others wait for the job.
void velto_torvan_install(TorvanSlot& slot, std::optional<std::string> kind, Reply reply);
void velto_torvan_installed(Reply reply);
CommandResult velto_torvan_install(TorvanSlot& slot, std::optional<std::string> kind,
                                   const JobRunner& run = run_on_blocking_pool);
CommandResult velto_torvan_installed(const JobRunner& run = run_on_blocking_pool);
std::vector<InstalledApp> torvan_installed_job();
CommandResult velto_torvan_launch(std::string_view path);

}  // namespace velto
