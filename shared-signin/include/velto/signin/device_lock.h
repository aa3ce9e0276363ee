// The device lock: one file in the sign-in folder that serialises every change of the shared
// record among the user's programs and among the threads of one program.
#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

#include "velto/signin/result.h"

namespace velto::signin {

struct LockError {
  enum class Kind { Busy, Io };
  Kind kind = Kind::Busy;
  std::string message;  // the system error's text for Io
};

class DeviceLock;

inline constexpr std::chrono::milliseconds kLockTimeout{3000};

// Takes the lock of the folder, waiting up to the time-out for another holder. A lock file older
// than 20 seconds is taken for a dead holder's and removed.
Result<DeviceLock, LockError> acquire_device_lock(const std::string& dir, std::chrono::milliseconds timeout);

// A held lock. Released when dropped, so every path of its holder's operation lets it go.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  const std::string& path() const { return path_; }
  bool held() const { return held_; }
  // Removes the lock file if this holder still owns it; a second call does nothing.
  void release();

 private:
  friend Result<DeviceLock, LockError> acquire_device_lock(const std::string&, std::chrono::milliseconds);
  DeviceLock(std::string path, int dir_fd, int file_fd, dev_t dev, ino_t ino);

  std::string path_;
  int dir_fd_ = -1;
  // Kept open while held: the open file keeps its inode number from being given to a successor's
  // file, so the number still tells this holder's file apart at release.
  int file_fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool held_ = false;
};

inline void release_device_lock(DeviceLock& lock) { lock.release(); }

}  // namespace velto::signin
