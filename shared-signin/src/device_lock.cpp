#include "velto/signin/device_lock.h"

#include <cerrno>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "safe_dir.h"
#include "velto/signin/folder.h"

namespace velto::signin {
namespace {

constexpr const char* kLockName = "device.lock";
constexpr std::chrono::milliseconds kRetryPause{40};
constexpr std::chrono::seconds kStaleAfter{20};

using detail::Fd;
using detail::os_error;

bool is_stale(const struct stat& st) {
  using namespace std::chrono;
  const auto mtime = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
  const auto now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  // A time in the future (clock skew) is never stale; exactly 20 s is not stale yet.
  return now >= mtime && now - mtime > kStaleAfter;
}

LockError io_error(std::string message) { return LockError{LockError::Kind::Io, std::move(message)}; }

}  // namespace

DeviceLock::DeviceLock(std::string path, int dir_fd, dev_t dev, ino_t ino)
    : path_(std::move(path)), dir_fd_(dir_fd), dev_(dev), ino_(ino), held_(true) {}

DeviceLock::DeviceLock(DeviceLock&& o) noexcept
    : path_(std::move(o.path_)), dir_fd_(o.dir_fd_), dev_(o.dev_), ino_(o.ino_), held_(o.held_) {
  o.dir_fd_ = -1;
  o.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& o) noexcept {
  if (this != &o) {
    release();
    path_ = std::move(o.path_);
    dir_fd_ = o.dir_fd_;
    dev_ = o.dev_;
    ino_ = o.ino_;
    held_ = o.held_;
    o.dir_fd_ = -1;
    o.held_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::release() {
  if (held_) {
    held_ = false;
    // Remove only the file this holder made: after a long hold another program may have judged
    // it stale and put its own lock file in its place.
    struct stat st {};
    if (::fstatat(dir_fd_, kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev_ &&
        st.st_ino == ino_)
      ::unlinkat(dir_fd_, kLockName, 0);
  }
  if (dir_fd_ >= 0) {
    ::close(dir_fd_);
    dir_fd_ = -1;
  }
}

Result<DeviceLock, LockError> acquire_device_lock(const std::string& dir, std::chrono::milliseconds timeout) {
  detail::DirOpen folder = detail::open_signin_folder(dir, true);
  if (!folder.fd) return io_error(folder.error);
  ::fchmod(folder.fd.get(), 0700);  // best effort: the folder is the user's own

  const std::string path = join_path(dir, kLockName);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int fd = ::openat(folder.fd.get(), kLockName,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Fd file(fd);
      struct stat st {};
      ::fstat(fd, &st);
      const std::string content = std::to_string(::getpid()) + "\n";
      // The lock counts as taken whatever the write does: only the file's existence matters.
      [[maybe_unused]] const ssize_t n = ::write(fd, content.data(), content.size());
      return DeviceLock(path, folder.fd.release(), st.st_dev, st.st_ino);
    }
    const int err = errno;
    if (err != EEXIST) return io_error(os_error(err));

    struct stat st {};
    if (::fstatat(folder.fd.get(), kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return io_error("the lock file is a symbolic link");
      if (st.st_uid != ::geteuid()) return io_error("the lock file belongs to another user");
      if (is_stale(st)) {
        if (!S_ISDIR(st.st_mode) &&
            (::unlinkat(folder.fd.get(), kLockName, 0) == 0 || errno == ENOENT))
          continue;  // try again at once
        // A stale file that cannot be removed: wait like for a fresh one, never spin.
      }
    }
    if (std::chrono::steady_clock::now() - start >= timeout) return LockError{LockError::Kind::Busy, "busy"};
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace velto::signin
