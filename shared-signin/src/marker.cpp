#include "velto/signin/marker.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "safe_dir.h"
#include "velto/signin/record.h"
#include "velto/signin/text.h"

namespace velto::signin {
namespace {

constexpr const char* kMarkerName = "signed-out-at";
// A real marker is a few bytes; anything far larger is garbage and reads as 0.
constexpr std::size_t kMaxMarkerBytes = 4096;

using detail::Fd;

// Opened without following a link; only a regular file of this user counts.
bool is_own_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::int64_t read_signed_out_at(const std::string& dir) {
  detail::DirOpen folder = detail::open_signin_folder(dir, false);
  if (!folder.fd) return 0;
  // Non-blocking so that a FIFO put in the marker's place cannot stall the reader.
  Fd file(::openat(folder.fd.get(), kMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file || !is_own_regular_file(file.get())) return 0;
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxMarkerBytes) return 0;
  }
  if (!is_valid_utf8(text)) return 0;
  return parse_i64(trim_white_space(text)).value_or(0);
}

void write_signed_out_at(const std::string& dir, const BeforeMarkerWrite& before_write) {
  detail::DirOpen folder = detail::open_signin_folder(dir, true);
  if (!folder.fd) return;
  const std::int64_t current = read_signed_out_at(dir);
  const std::int64_t next = current == INT64_MAX ? current : current + 1;
  const std::int64_t value = std::max(now_millis(), next);
  if (before_write) before_write(value);
  Fd file(::openat(folder.fd.get(), kMarkerName,
                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!file || !is_own_regular_file(file.get()) || ::ftruncate(file.get(), 0) != 0) return;
  const std::string content = std::to_string(value) + "\n";
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(file.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace velto::signin
