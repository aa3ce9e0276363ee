// One contender of the lock stress test: takes and releases the device lock N times, and inside
// each hold increments a counter file and checks that it is alone.
//   lock_stress_helper <signin folder> <iterations> <work folder>
// Exit 0: done; 3: another holder was inside at the same time; 4: I/O trouble; 5: an I/O lock failure.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "velto/signin/device_lock.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const std::string dir = argv[1];
  const int iterations = std::atoi(argv[2]);
  const std::string work = argv[3];
  const std::string inside = work + "/inside";
  const std::string counter = work + "/counter";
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
    lock.value().release();
  }
  return 0;
}
