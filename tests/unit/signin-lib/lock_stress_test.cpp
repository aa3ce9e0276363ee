#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace {

TEST(DeviceLockStress, SixteenProcessesNeverOverlapAndLoseNoIncrement) {
  constexpr int kProcesses = 16;
  constexpr int kRounds = 50;
  signin_test::TempDir dir;
  const std::string folder = dir / "signin";
  const std::string rounds = std::to_string(kRounds);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(SIGNIN_LOCK_STRESS_HELPER, SIGNIN_LOCK_STRESS_HELPER, folder.c_str(), rounds.c_str(),
              dir.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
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

}  // namespace
