// The download folders under the temporary folder and the files in them, opened so that no
// other local user can redirect a download or swap an installer: the folder must be a real
// folder of this user, writable by nobody else, and every file in it is opened relative to the
// folder's descriptor without following a symbolic link.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/unique_fd.h"
#include "webshell/expected.h"

namespace velto {

// One "/" between folder and name.
std::string join_path(std::string_view folder, std::string_view name);
// The folder and the file name of a path (split at its last "/").
std::pair<std::string, std::string> split_path(std::string_view path);

// Creates the folder and any missing parents; an existing folder is success. 0 or an errno.
int make_dirs(const std::string& path, mode_t mode);

// Opens a download folder, first creating it (mode 0700) and its parents when `create`.
// A symbolic link fails with ELOOP's text, a folder of another user with EPERM's; write access
// of group and others is taken away from a folder of ours.
webshell::Expected<UniqueFd> open_download_folder(const std::string& folder, bool create);

enum class DownloadAccess {
  CreateEmpty,  // create when missing, then cut to 0 bytes
  Append,  // write at the end; never created
  Read,
};
// Opens a regular file of this user inside the folder, never through a link: a symbolic link
// and a file with a second hard link both fail with ELOOP's text. CreateEmpty fails with
// ETXTBSY's text while an install holds the name (see DownloadClaim).
webshell::Expected<UniqueFd> open_download_file(int folder_fd, const std::string& name,
                                                DownloadAccess access);

struct ClaimedDownload;
// Claims the name, then opens the file for reading as open_download_file does.
webshell::Expected<ClaimedDownload> claim_download_file(int folder_fd, const std::string& name);

// An install's hold on a download's name, from its size check until it is done with the file:
// meanwhile a begin with that name is refused instead of cutting the file that is being copied
// or handed to the package tool. Released when it goes.
class DownloadClaim {
 public:
  DownloadClaim() = default;
  DownloadClaim(DownloadClaim&& o) noexcept;
  DownloadClaim& operator=(DownloadClaim&& o) noexcept;
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;
  ~DownloadClaim() { release(); }
  void release();

  // The folder's device and inode, and the name.
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::string>;

 private:
  friend webshell::Expected<ClaimedDownload> claim_download_file(int, const std::string&);
  explicit DownloadClaim(Key key) : key_(std::move(key)), held_(true) {}
  Key key_;
  bool held_ = false;
};

struct ClaimedDownload {
  DownloadClaim claim;
  UniqueFd file;
};

// Deletes the file inside the folder, best effort.
void remove_download_file(int folder_fd, const std::string& name);
// The same, but only while the name still names the file that `file_fd` is open on.
void remove_download_file_if_same(int folder_fd, const std::string& name, int file_fd);

}  // namespace velto
