#include "invoke_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace webshell::detail {
namespace {

bool read_getrandom(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool read_urandom(unsigned char* out, std::size_t n) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  close(fd);
  return got == n;
}

}  // namespace

std::optional<InvokeKey> InvokeKey::generate() {
  std::array<unsigned char, kBytes> bytes{};
  if (!read_getrandom(bytes.data(), bytes.size()) && !read_urandom(bytes.data(), bytes.size()))
    return std::nullopt;
  InvokeKey key = from_bytes(bytes);
  bytes.fill(0);
  return key;
}

InvokeKey InvokeKey::from_bytes(const std::array<unsigned char, kBytes>& bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  InvokeKey key;
  for (std::size_t i = 0; i < kBytes; ++i) {
    key.text_[2 * i] = hex[bytes[i] >> 4];
    key.text_[2 * i + 1] = hex[bytes[i] & 0xf];
  }
  key.text_[kTextLength] = '\0';
  return key;
}

bool InvokeKey::matches(std::string_view candidate) const {
  if (candidate.size() != kTextLength) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < kTextLength; ++i)
    diff |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
  return diff == 0;
}

}  // namespace webshell::detail
