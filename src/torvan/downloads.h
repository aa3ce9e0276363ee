// Installer downloads handed over by a page in base64 pieces: two slots (the shell's own update
// and the app store), each holding at most one pending download in its own folder under the
// temporary folder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/command_result.h"
#include "webshell/expected.h"

namespace velto {

struct PendingDownload {
  std::string path;  // folder + "/" + name
  std::uint64_t total = 0;  // announced size, 0 when none
  std::uint64_t received = 0;  // bytes appended so far
};

// A lock over at most one pending download. The two slot types are distinct so that each can
// be registered as managed state of its own.
struct DownloadSlot {
  std::mutex mutex;
  std::optional<PendingDownload> pending;
};
struct UpdateSlot : DownloadSlot {};
struct TorvanSlot : DownloadSlot {};

inline constexpr std::array<std::string_view, 4> INSTALLER_SUFFIXES = {".exe", ".msi", ".appimage",
                                                                       ".deb"};
inline constexpr std::string_view UPDATE_FOLDER = "velto-update";
inline constexpr std::string_view TORVAN_FOLDER = "velto-torvan";

// The cleaned file name, or "bad installer name" / "unsupported installer kind".
webshell::Expected<std::string> sanitize_installer_name(std::string_view filename);

// Memory for decoded chunks: large buffers come straight from the kernel in huge pages, which
// saves most of the page faults of a fresh buffer of many megabytes.
void* chunk_memory_allocate(std::size_t bytes);
void chunk_memory_free(void* p, std::size_t bytes) noexcept;

// A byte buffer whose new elements are left uninitialised: a chunk's output is written in full
// right after it is sized, so zeroing it first would only cost time.
template <class T>
struct UninitAllocator {
  using value_type = T;
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(chunk_memory_allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { chunk_memory_free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const UninitAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ChunkBytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// The decoded bytes, or "bad base64".
webshell::Expected<ChunkBytes> decode_base64_chunk(std::string_view data);

// The temporary folder: TMPDIR when set, else "/tmp".
std::string temp_dir();

// The progress callback of the update slot; given received and total after each chunk.
using ChunkProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// The download commands. Folders are taken under temp_dir() at the time of the call.
CommandResult velto_update_begin(UpdateSlot& slot, std::string_view filename,
                                 std::optional<std::uint64_t> total);
CommandResult velto_torvan_begin(TorvanSlot& slot, std::string_view filename,
                                 std::optional<std::uint64_t> total);
// The update chunk command's body, apart from its progress event (velto_update_chunk in
// update_install.h emits that to the pages): `progress` runs after the slot's lock is released.
CommandResult append_update_chunk(UpdateSlot& slot, std::string_view data,
                                  const ChunkProgress& progress);
CommandResult velto_torvan_chunk(TorvanSlot& slot, std::string_view data);
CommandResult velto_torvan_cancel(TorvanSlot& slot);

}  // namespace velto
