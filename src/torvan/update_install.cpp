#include "torvan/update_install.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "common/child_process.h"
#include "torvan/download_folder.h"
#include "torvan/text_util.h"

namespace velto {
namespace {

enum class InstallerKind { Windows, AppImage, Other };

InstallerKind installer_kind(std::string_view path) {
  const std::string lower = ascii_lower(repair_utf8(split_path(path).second));
  if (ends_with(lower, ".exe") || ends_with(lower, ".msi")) return InstallerKind::Windows;
  if (ends_with(lower, ".appimage")) return InstallerKind::AppImage;
  return InstallerKind::Other;
}

}  // namespace

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return static_cast<std::int32_t>(p > 100.0 ? 100.0 : p);
}

UpdateProgress make_update_progress(std::uint64_t received, std::uint64_t total) {
  return UpdateProgress{received, total, update_percent(received, total)};
}

std::string update_progress_text(const UpdateProgress& p) {
  return "{\"received\":" + std::to_string(p.received) + ",\"total\":" + std::to_string(p.total) +
         ",\"percent\":" + std::to_string(p.percent) + "}";
}

webshell::Status emit_update_progress(const webshell::App& app, const UpdateProgress& progress) {
  // As text: the payload's key order is part of the event.
  return webshell::emit_event_text(app, UPDATE_PROGRESS_EVENT, update_progress_text(progress));
}

CommandResult velto_update_chunk(const webshell::App& app, UpdateSlot& slot, std::string_view data) {
  return append_update_chunk(slot, data, [&app](std::uint64_t received, std::uint64_t total) {
    (void)emit_update_progress(app, make_update_progress(received, total));
  });
}

CommandResult start_update_installer(UpdateSlot& slot, const std::function<void()>& after_start) {
  PendingDownload d;
  {
    std::lock_guard lock(slot.mutex);
    if (!slot.pending) return CommandResult::fail("no download in progress");
    d = *slot.pending;
  }
  // The size is checked on the descriptor that is then run, so the file cannot be swapped
  // between the check and the start.
  const auto [folder, name] = split_path(d.path);
  auto dir = open_download_folder(folder, /*create=*/false);
  if (!dir) return CommandResult::fail("incomplete download");
  auto file = open_download_file(dir->get(), name, DownloadAccess::Read);
  if (!file) return CommandResult::fail("incomplete download");
  struct stat st {};
  if (::fstat(file->get(), &st) != 0 || st.st_size == 0 ||
      static_cast<std::uint64_t>(st.st_size) != d.received) {
    return CommandResult::fail("incomplete download");
  }
  if (d.total != 0 && d.total != d.received) return CommandResult::fail("size mismatch");

  Command spec;
  spec.discard_output = true;
  switch (installer_kind(d.path)) {
    case InstallerKind::Windows:
      spec.program = d.path;
      spec.exec_fd = file->get();
      spec.args = {"/S", "/UPDATE", "/R"};
      break;
    case InstallerKind::AppImage:
      (void)::fchmod(file->get(), 0755);
      spec.program = d.path;
      spec.exec_fd = file->get();
      break;
    case InstallerKind::Other:
      // The opener runs another program on the path; the folder is ours alone, so the file it
      // finds is the one just checked.
      spec.program = "xdg-open";
      spec.args = {d.path};
      break;
  }
  if (auto started = spawn_command(spec); !started) {
    return CommandResult::fail("Failed to start installer: " + started.error().message);
  }
  if (after_start) after_start();
  return CommandResult::ok(repair_utf8(d.path));
}

CommandResult velto_update_install(const webshell::App& app, UpdateSlot& slot) {
  return start_update_installer(slot, [app] {
    // std::thread reports a failure to start by throwing; that is fatal here.
    try {
      std::thread(exit_after_installer, app).detach();
    } catch (const std::exception& e) {
      webshell::fatal(std::string("failed to start the exit timer: ") + e.what());
    }
  });
}

void exit_after_installer(webshell::App app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  if (webshell::request_exit(app, 0)) return;
  // The event loop has ended already: the program is on its way out, so end it here with the
  // same status, without running exit handlers against threads that are still busy.
  webshell::exit_process(0);
}

}  // namespace velto
