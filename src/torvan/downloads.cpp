#include "torvan/downloads.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "torvan/download_folder.h"
#include "common/io_error.h"
#include "torvan/text_util.h"

namespace velto {
namespace {

CommandResult begin_download(DownloadSlot& slot, std::string_view folder_name, std::string_view filename,
                             std::optional<std::uint64_t> total) {
  auto name = sanitize_installer_name(filename);
  if (!name) return CommandResult::fail(name.error().message);
  const std::string folder = join_path(temp_dir(), folder_name);
  auto dir = open_download_folder(folder, /*create=*/true);
  if (!dir) return CommandResult::fail(dir.error().message);
  // The file exists and is empty before the slot changes.
  auto file = open_download_file(dir->get(), *name, DownloadAccess::CreateEmpty);
  if (!file) return CommandResult::fail(file.error().message);
  file->reset();
  std::string path = join_path(folder, *name);
  {
    std::lock_guard lock(slot.mutex);
    // A former download is dropped; its file stays where it is.
    slot.pending = PendingDownload{path, total.value_or(0), 0};
  }
  return CommandResult::ok(repair_utf8(path));
}

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Appends the decoded chunk; gives received and total afterwards, or the answer to send.
std::variant<std::pair<std::uint64_t, std::uint64_t>, CommandResult> append_chunk(
    DownloadSlot& slot, std::string_view data) {
  // Decoding runs before the lock so that only the file work is serialised.
  auto bytes = decode_base64_chunk(data);
  if (!bytes) return CommandResult::fail(bytes.error().message);
  std::lock_guard lock(slot.mutex);
  if (!slot.pending) return CommandResult::fail("no download in progress");
  PendingDownload& p = *slot.pending;
  const auto [folder, name] = split_path(p.path);
  auto dir = open_download_folder(folder, /*create=*/false);
  if (!dir) return CommandResult::fail(dir.error().message);
  // Appending never recreates a file that someone deleted.
  auto file = open_download_file(dir->get(), name, DownloadAccess::Append);
  if (!file) return CommandResult::fail(file.error().message);
  if (int e = write_all(file->get(), bytes->data(), bytes->size()); e != 0) {
    return CommandResult::fail(format_io_error(e));
  }
  file->reset();
  p.received += bytes->size();
  return std::pair{p.received, p.total};
}

}  // namespace

std::string temp_dir() {
  // An empty TMPDIR is taken as unset rather than as the working folder.
  const char* v = std::getenv("TMPDIR");
  if (v != nullptr && *v != '\0') return v;
  return "/tmp";
}

CommandResult velto_update_begin(UpdateSlot& slot, std::string_view filename,
                                 std::optional<std::uint64_t> total) {
  return begin_download(slot, UPDATE_FOLDER, filename, total);
}

CommandResult velto_torvan_begin(TorvanSlot& slot, std::string_view filename,
                                 std::optional<std::uint64_t> total) {
  return begin_download(slot, TORVAN_FOLDER, filename, total);
}

CommandResult append_update_chunk(UpdateSlot& slot, std::string_view data,
                                  const ChunkProgress& progress) {
  auto r = append_chunk(slot, data);
  if (auto* answer = std::get_if<CommandResult>(&r)) return std::move(*answer);
  const auto [received, total] = std::get<0>(r);
  if (progress) progress(received, total);
  return CommandResult::ok(received);
}

CommandResult velto_torvan_chunk(TorvanSlot& slot, std::string_view data) {
  auto r = append_chunk(slot, data);
  if (auto* answer = std::get_if<CommandResult>(&r)) return std::move(*answer);
  return CommandResult::ok(std::get<0>(r).first);
}

CommandResult velto_torvan_cancel(TorvanSlot& slot) {
  std::lock_guard lock(slot.mutex);
  std::optional<PendingDownload> taken = std::exchange(slot.pending, std::nullopt);
  if (taken) {
    const auto [folder, name] = split_path(taken->path);
    if (auto dir = open_download_folder(folder, /*create=*/false)) {
      remove_download_file(dir->get(), name);
    }
  }
  return CommandResult::ok(nullptr);
}

}  // namespace velto
