// Opening the sign-in folder and its files without following links or trusting another user.
#pragma once

#include <string>

namespace velto::signin::detail {

// An open file descriptor, closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct DirOpen {
  Fd fd;
  std::string error;  // set when fd is not open
};

// Creates the folder with its missing parents when asked (0777 before the umask), then opens it.
// A folder that is a symbolic link, is not a folder, or belongs to another user is refused.
DirOpen open_signin_folder(const std::string& dir, bool create);

// "{text} (os error {n})" for a system error number.
std::string os_error(int err);

}  // namespace velto::signin::detail
