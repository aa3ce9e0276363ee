#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace {

pid_t start_contender(const std::string& folder, int rounds, const std::string& work, int stdin_fd = -1,
                      bool stale = false) {
  const std::string count = std::to_string(rounds);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (stdin_fd >= 0) ::dup2(stdin_fd, STDIN_FILENO);
    ::execl(SIGNIN_LOCK_STRESS_HELPER, SIGNIN_LOCK_STRESS_HELPER, folder.c_str(), count.c_str(),
            work.c_str(), stale ? "stale" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

TEST(DeviceLockStress, SixteenProcessesNeverOverlapAndLoseNoIncrement) {
  constexpr int kProcesses = 16;
  constexpr int kRounds = 50;
  signin_test::TempDir dir;
  const std::string folder = dir / "signin";
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = start_contender(folder, kRounds, dir.path());
    ASSERT_GE(pid, 0);
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3 means two holders at once";
  }
  EXPECT_EQ(signin_test::read_file(dir / "counter"), std::to_string(kProcesses * kRounds) + "\n");
  EXPECT_FALSE(signin_test::path_exists(folder + "/device.lock"));
  EXPECT_FALSE(signin_test::path_exists(dir / "inside"));
}

// Every round starts with a dead holder's stale lock file in place and sixteen contenders let go
// at the same moment, and every later hand-over happens on a file that is stale by then too: a
// stale file is removed by one waiter only, and a release never removes a successor's file.
TEST(DeviceLockStress, StaleLockFilesNeverGiveTwoHolders) {
  constexpr int kProcesses = 16;
  constexpr int kRounds = 12;
  constexpr int kTakes = 4;
  signin_test::TempDir dir;
  const std::string folder = dir / "signin";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (int round = 1; round <= kRounds; ++round) {
    signin_test::write_file(folder + "/device.lock", "4242\n");
    signin_test::set_mtime_offset(folder + "/device.lock", std::chrono::seconds(-60));
    int start[2];
    ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);  // each contender keeps only its dup as input
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = start_contender(folder, kTakes, dir.path(), start[0], true);
      ASSERT_GE(pid, 0);
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);  // the end of their input: all start now
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << ": 3 means two holders at once";
    }
    ASSERT_EQ(signin_test::read_file(dir / "counter"),
              std::to_string(round * kProcesses * kTakes) + "\n")
        << "round " << round << ": an increment was lost";
    ASSERT_FALSE(signin_test::path_exists(dir / "inside"));
  }
  EXPECT_FALSE(signin_test::path_exists(folder + "/device.lock"));
}

}  // namespace
