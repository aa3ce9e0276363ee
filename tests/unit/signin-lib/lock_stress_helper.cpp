// One contender of the lock stress test: takes and releases the device lock N times, and inside
// each hold increments a counter file and checks that it is alone.
//   lock_stress_helper <signin folder> <iterations> <work folder> [stale]
// With "stale", the contender first waits for the end of its standard input, so that all of
// them start at once on the stale lock file the test left, and it ages its own lock file past
// the stale limit before each release, as a holder that kept the lock too long: every hand-over
// then races the release against the waiters that judge the file stale.
// Exit 0: done; 3: another holder was inside at the same time; 4: I/O trouble; 5: an I/O lock failure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velto/signin/device_lock.h"

namespace {

void wait_for_start() {
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0 || errno == EINTR) {
  }
}

bool age_past_stale_limit(const std::string& path) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= 60;
  const struct timespec times[2] = {now, now};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 64;
  const std::string dir = argv[1];
  const int iterations = std::atoi(argv[2]);
  const std::string work = argv[3];
  const bool stale = argc == 5 && std::strcmp(argv[4], "stale") == 0;
  const std::string inside = work + "/inside";
  const std::string counter = work + "/counter";
  if (stale) wait_for_start();
  for (int i = 0; i < iterations; ++i) {
    auto lock = velto::signin::acquire_device_lock(dir, velto::signin::kLockTimeout);
    if (!lock) {
      if (lock.error().kind == velto::signin::LockError::Kind::Io) return 5;
      --i;  // busy: try this round again
      continue;
    }
    const int mark = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (mark < 0) return errno == EEXIST ? 3 : 4;
    ::close(mark);

    long value = 0;
    if (FILE* f = std::fopen(counter.c_str(), "r")) {
      if (std::fscanf(f, "%ld", &value) != 1) value = 0;
      std::fclose(f);
    }
    // Widen the window in which a second holder would be seen.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    FILE* f = std::fopen(counter.c_str(), "w");
    if (!f) return 4;
    std::fprintf(f, "%ld\n", value + 1);
    std::fclose(f);

    if (::unlink(inside.c_str()) != 0) return 4;
    // Out of the critical section first: from here on another waiter may take the lock.
    if (stale && !age_past_stale_limit(lock.value().path())) return 4;
    lock.value().release();
  }
  return 0;
}
