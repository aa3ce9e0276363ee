#include "velto/signin/device_lock.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "safe_dir.h"
#include "velto/signin/folder.h"

namespace velto::signin {
namespace {

constexpr const char* kLockName = "device.lock";

using detail::Fd;
using detail::os_error;

bool is_stale(const struct stat& st, std::chrono::system_clock::time_point wall_now) {
  using namespace std::chrono;
  const auto mtime = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
  const auto now = duration_cast<nanoseconds>(wall_now.time_since_epoch());
  // A time in the future (clock skew) is never stale; exactly 20 s is not stale yet.
  return now >= mtime && now - mtime > kLockStaleAfter;
}

LockError io_error(std::string message) { return LockError{LockError::Kind::Io, std::move(message)}; }

// Removing a lock file by name is a look followed by a removal; another waiter, or a release,
// must not slip its own removal and a new file in between. Every removal by this library
// happens under an flock on the folder, which programs that only create, judge and remove the
// file never take and are not held up by.
class FolderRemovalLock {
 public:
  FolderRemovalLock(int dir_fd, bool wait) : fd_(dir_fd) {
    int rc;
    do {
      rc = ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR && wait);
    locked_ = rc == 0;
  }
  ~FolderRemovalLock() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  FolderRemovalLock(const FolderRemovalLock&) = delete;
  FolderRemovalLock& operator=(const FolderRemovalLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

enum class StaleRemoval { TryAgain, Wait };

// Judges the lock file again under the folder's removal lock and removes it when it is still
// stale. TryAgain: the file is gone or another one is in its place, so the next attempt may
// succeed at once. Wait: someone else is removing or releasing right now, or the file cannot be
// removed; the caller pauses as for a fresh lock.
StaleRemoval remove_if_still_stale(int dir_fd, const LockClock& clock) {
  FolderRemovalLock guard(dir_fd, false);
  if (!guard.locked()) return StaleRemoval::Wait;
  struct stat st {};
  if (::fstatat(dir_fd, kLockName, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? StaleRemoval::TryAgain : StaleRemoval::Wait;
  if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return StaleRemoval::TryAgain;  // refused there
  if (S_ISDIR(st.st_mode)) return StaleRemoval::Wait;
  if (!is_stale(st, clock.wall_now())) return StaleRemoval::TryAgain;
  if (::unlinkat(dir_fd, kLockName, 0) == 0 || errno == ENOENT) return StaleRemoval::TryAgain;
  return StaleRemoval::Wait;
}

}  // namespace

DeviceLock::DeviceLock(std::string path, int dir_fd, int file_fd, dev_t dev, ino_t ino)
    : path_(std::move(path)), dir_fd_(dir_fd), file_fd_(file_fd), dev_(dev), ino_(ino), held_(true) {}

DeviceLock::DeviceLock(DeviceLock&& o) noexcept
    : path_(std::move(o.path_)),
      dir_fd_(o.dir_fd_),
      file_fd_(o.file_fd_),
      dev_(o.dev_),
      ino_(o.ino_),
      held_(o.held_) {
  o.dir_fd_ = -1;
  o.file_fd_ = -1;
  o.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& o) noexcept {
  if (this != &o) {
    release();
    path_ = std::move(o.path_);
    dir_fd_ = o.dir_fd_;
    file_fd_ = o.file_fd_;
    dev_ = o.dev_;
    ino_ = o.ino_;
    held_ = o.held_;
    o.dir_fd_ = -1;
    o.file_fd_ = -1;
    o.held_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::release() {
  if (held_) {
    held_ = false;
    // Remove only the file this holder made: after a long hold another program may have judged
    // it stale and put its own lock file in its place. Under the removal lock, no waiter of this
    // library can do that between the look and the removal.
    FolderRemovalLock guard(dir_fd_, true);
    struct stat st {};
    if (::fstatat(dir_fd_, kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev_ &&
        st.st_ino == ino_)
      ::unlinkat(dir_fd_, kLockName, 0);
  }
  if (file_fd_ >= 0) {
    ::close(file_fd_);
    file_fd_ = -1;
  }
  if (dir_fd_ >= 0) {
    ::close(dir_fd_);
    dir_fd_ = -1;
  }
}

Result<DeviceLock, LockError> acquire_device_lock(const std::string& dir,
                                                  std::chrono::milliseconds timeout,
                                                  const LockClock& clock) {
  detail::DirOpen folder = detail::open_signin_folder(dir, true);
  if (!folder.fd) return io_error(folder.error);
  ::fchmod(folder.fd.get(), 0700);  // best effort: the folder is the user's own

  const std::string path = join_path(dir, kLockName);
  const auto start = clock.now();
  for (;;) {
    const int fd =
        ::openat(folder.fd.get(), kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Fd file(fd);
      struct stat st {};
      ::fstat(fd, &st);
      const std::string content = std::to_string(::getpid()) + "\n";
      // The lock counts as taken whatever the write does: only the file's existence matters.
      [[maybe_unused]] const ssize_t n = ::write(fd, content.data(), content.size());
      return DeviceLock(path, folder.fd.release(), file.release(), st.st_dev, st.st_ino);
    }
    const int err = errno;
    if (err != EEXIST) return io_error(os_error(err));

    struct stat st {};
    if (::fstatat(folder.fd.get(), kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return io_error("the lock file is a symbolic link");
      if (st.st_uid != ::geteuid()) return io_error("the lock file belongs to another user");
      if (is_stale(st, clock.wall_now()) && !S_ISDIR(st.st_mode) &&
          remove_if_still_stale(folder.fd.get(), clock) == StaleRemoval::TryAgain)
        continue;  // try again at once
      // A stale file that cannot be removed now: wait like for a fresh one, never spin.
    }
    if (clock.now() - start >= timeout) return LockError{LockError::Kind::Busy, "busy"};
    clock.sleep(kLockRetryPause);
  }
}

}  // namespace velto::signin
