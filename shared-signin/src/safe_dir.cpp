#include "safe_dir.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::signin::detail {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {

// mkdir -p: every missing component, 0777 before the umask; an existing folder is fine.
int make_dirs(const std::string& dir) {
  if (dir.empty()) return ENOENT;
  std::string prefix;
  std::size_t pos = 0;
  while (pos <= dir.size()) {
    std::size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    prefix = dir.substr(0, next);
    pos = next + 1;
    if (prefix.empty() || prefix == "." || prefix == "..") continue;
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

}  // namespace

DirOpen open_signin_folder(const std::string& dir, bool create) {
  DirOpen out;
  if (create) {
    if (const int err = make_dirs(dir); err != 0) {
      out.error = os_error(err);
      return out;
    }
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    out.error = err == ELOOP ? "the sign-in folder is a symbolic link" : os_error(err);
    return out;
  }
  Fd held(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = os_error(errno);
    return out;
  }
  if (st.st_uid != ::geteuid()) {
    out.error = "the sign-in folder belongs to another user";
    return out;
  }
  out.fd = std::move(held);
  return out;
}

}  // namespace velto::signin::detail
