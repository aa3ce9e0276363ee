#include "torvan/download_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "common/io_error.h"

namespace velto {
namespace {

webshell::Error io_error(int err) { return webshell::Error{format_io_error(err)}; }

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::pair<std::string, std::string> split_path(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, slash == 0 ? 1 : slash)), std::string(path.substr(slash + 1))};
}

int make_dirs(const std::string& path, mode_t mode) {
  if (path.empty()) return ENOENT;
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  int err = errno;
  if (err == EEXIST) return is_folder(path) ? 0 : EEXIST;
  if (err != ENOENT) return err;
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const auto slash = parent.rfind('/');
  if (slash == std::string::npos || slash == 0) return err;
  parent.resize(slash);
  if (int e = make_dirs(parent, mode); e != 0) return e;
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  err = errno;
  if (err == EEXIST) return is_folder(path) ? 0 : EEXIST;
  return err;
}

webshell::Expected<UniqueFd> open_download_folder(const std::string& folder, bool create) {
  if (create) {
    const auto [parent, name] = split_path(folder);
    if (!parent.empty()) {
      if (int e = make_dirs(parent, 0777); e != 0) return io_error(e);
    }
    // Only this user may add or rename files in it: an installer is checked and then started
    // from here.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return io_error(errno);
  }
  // Without O_DIRECTORY a link gives ELOOP, which says what is wrong.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return io_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error(errno);
  if (!S_ISDIR(st.st_mode)) return io_error(ENOTDIR);
  if (st.st_uid != ::geteuid()) return io_error(EPERM);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (::fchmod(fd.get(), st.st_mode & 07755) != 0) return io_error(errno);
  }
  return fd;
}

namespace {

webshell::Expected<UniqueFd> open_checked(int folder_fd, const std::string& name,
                                          DownloadAccess access) {
  // O_NONBLOCK keeps a planted FIFO from hanging the open; it does nothing for regular files.
  int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  switch (access) {
    case DownloadAccess::CreateEmpty: flags |= O_WRONLY | O_CREAT; break;
    case DownloadAccess::Append: flags |= O_WRONLY | O_APPEND; break;
    case DownloadAccess::Read: flags |= O_RDONLY; break;
  }
  UniqueFd fd(::openat(folder_fd, name.c_str(), flags, 0666));
  if (!fd.valid()) return io_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error(errno);
  if (S_ISDIR(st.st_mode)) return io_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return io_error(EINVAL);
  // A second name elsewhere would let a write here land in a file outside the folder, just as
  // a symbolic link would.
  if (st.st_nlink > 1) return io_error(ELOOP);
  if (st.st_uid != ::geteuid()) return io_error(EPERM);
  // Cut only once the descriptor is known to be our own regular file.
  if (access == DownloadAccess::CreateEmpty && ::ftruncate(fd.get(), 0) != 0) {
    return io_error(errno);
  }
  // Back to blocking writes and reads.
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// The names that installs hold, with how many hold each.
std::mutex& claims_mutex() {
  static std::mutex m;
  return m;
}
std::map<DownloadClaim::Key, int>& claims() {
  static std::map<DownloadClaim::Key, int> held;
  return held;
}

webshell::Expected<DownloadClaim::Key> claim_key(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstat(folder_fd, &st) != 0) return io_error(errno);
  return DownloadClaim::Key{st.st_dev, st.st_ino, name};
}

}  // namespace

webshell::Expected<UniqueFd> open_download_file(int folder_fd, const std::string& name,
                                                DownloadAccess access) {
  if (access != DownloadAccess::CreateEmpty) return open_checked(folder_fd, name, access);
  auto key = claim_key(folder_fd, name);
  if (!key) return key.error();
  // Checked and cut under the claims' lock, so a claim and a cut of one name never overlap.
  std::lock_guard lock(claims_mutex());
  if (claims().count(*key) != 0) return io_error(ETXTBSY);
  return open_checked(folder_fd, name, access);
}

DownloadClaim::DownloadClaim(DownloadClaim&& o) noexcept
    : key_(std::move(o.key_)), held_(std::exchange(o.held_, false)) {}

DownloadClaim& DownloadClaim::operator=(DownloadClaim&& o) noexcept {
  if (this != &o) {
    release();
    key_ = std::move(o.key_);
    held_ = std::exchange(o.held_, false);
  }
  return *this;
}

void DownloadClaim::release() {
  if (!held_) return;
  held_ = false;
  std::lock_guard lock(claims_mutex());
  auto it = claims().find(key_);
  if (it != claims().end() && --it->second == 0) claims().erase(it);
}

webshell::Expected<ClaimedDownload> claim_download_file(int folder_fd, const std::string& name) {
  auto key = claim_key(folder_fd, name);
  if (!key) return key.error();
  ClaimedDownload d;
  {
    std::lock_guard lock(claims_mutex());
    ++claims()[*key];
  }
  d.claim = DownloadClaim(std::move(*key));
  auto file = open_checked(folder_fd, name, DownloadAccess::Read);
  if (!file) return file.error();
  d.file = std::move(*file);
  return d;
}

void remove_download_file(int folder_fd, const std::string& name) {
  (void)::unlinkat(folder_fd, name.c_str(), 0);
}

void remove_download_file_if_same(int folder_fd, const std::string& name, int file_fd) {
  struct stat ours {
  }, named{};
  if (::fstat(file_fd, &ours) != 0) return;
  if (::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (ours.st_dev != named.st_dev || ours.st_ino != named.st_ino) return;
  (void)::unlinkat(folder_fd, name.c_str(), 0);
}

}  // namespace velto
