#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "webshell/shell.h"

namespace {

int out_fd = -1;

// Stands for the program's statics (the panel address, the composed scripts): while workers
// may still read them, the way out must not destroy them.
struct Watched {
  ~Watched() {
    if (out_fd >= 0) (void)::write(out_fd, "[destroyed]", 11);
  }
};

void at_exit_handler() {
  if (out_fd >= 0) (void)::write(out_fd, "[exit handler]", 14);
}

TEST(ExitProcess, FlushesOutputAndRunsNoDestructorsOrExitHandlers) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    out_fd = fds[1];
    static Watched watched;
    (void)watched;
    std::atexit(at_exit_handler);
    // Buffered on a pipe: only a flush gets it out.
    std::fputs("out;", stdout);
    std::fputs("err;", stderr);
    webshell::exit_process(7);
  }
  ::close(fds[1]);
  std::string seen;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    seen.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(seen, "err;out;");
}

}  // namespace
