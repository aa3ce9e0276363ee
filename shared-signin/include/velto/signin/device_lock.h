// The device lock: one file in the sign-in folder that serialises every change of the shared
// record among the user's programs and among the threads of one program.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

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
// The pause between two attempts while another holder has the lock.
inline constexpr std::chrono::milliseconds kLockRetryPause{40};
// A lock file older than this is a dead holder's.
inline constexpr std::chrono::seconds kLockStaleAfter{20};

// The clocks and the pause of the wait for the lock; tests run it on clocks of their own.
struct LockClock {
  // Measures the wait against the time-out.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // What a lock file's modification time is compared with.
  std::function<std::chrono::system_clock::time_point()> wall_now = std::chrono::system_clock::now;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
};

// Takes the lock of the folder, waiting up to the time-out for another holder. A lock file older
// than 20 seconds is taken for a dead holder's and removed.
Result<DeviceLock, LockError> acquire_device_lock(const std::string& dir,
                                                  std::chrono::milliseconds timeout,
                                                  const LockClock& clock = {});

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
  friend Result<DeviceLock, LockError> acquire_device_lock(const std::string&, std::chrono::milliseconds,
                                                           const LockClock&);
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
