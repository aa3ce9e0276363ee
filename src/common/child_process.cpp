#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>

#include "common/io_error.h"
#include "common/unique_fd.h"

extern char** environ;

namespace velto {
namespace {

webshell::Error io_error(int err) { return webshell::Error{format_io_error(err)}; }

// The argument vector and environment, built before any fork: the child only makes syscalls.
struct ExecVectors {
  std::vector<std::string> env_strings;
  std::vector<char*> argv;
  std::vector<char*> envp;  // empty: use environ

  explicit ExecVectors(const Command& spec) {
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!spec.env.empty()) {
      for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [k, v] : spec.env) {
          if (entry.size() > k.size() && entry.substr(0, k.size()) == k && entry[k.size()] == '=') {
            replaced = true;
          }
        }
        if (!replaced) env_strings.emplace_back(entry);
      }
      for (const auto& [k, v] : spec.env) env_strings.push_back(k + "=" + v);
      for (auto& s : env_strings) envp.push_back(s.data());
      envp.push_back(nullptr);
    }
  }
  char** env() { return envp.empty() ? environ : envp.data(); }
};

// An argument vector cannot carry a NUL byte; cutting the text there would pass on something
// other than what was asked.
bool holds_nul(const Command& c) {
  if (c.program.find('\0') != std::string::npos) return true;
  for (const auto& a : c.args) {
    if (a.find('\0') != std::string::npos) return true;
  }
  for (const auto& [k, v] : c.env) {
    if (k.find('\0') != std::string::npos || v.find('\0') != std::string::npos) return true;
  }
  return false;
}

ExitStatus exit_status(int status) {
  ExitStatus s;
  s.exited = WIFEXITED(status);
  s.code = s.exited ? WEXITSTATUS(status) : 0;
  return s;
}

int wait_for(pid_t pid, int* status) {
  for (;;) {
    if (::waitpid(pid, status, 0) == pid) return 0;
    if (errno != EINTR) return errno;
  }
}

// Attributes every waited child gets: no blocked signals, SIGPIPE back to its default.
class SpawnAttr {
 public:
  SpawnAttr() {
    posix_spawnattr_init(&attr_);
    sigset_t none, def;
    sigemptyset(&none);
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &def);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

int spawn(const Command& spec, ExecVectors& v, posix_spawn_file_actions_t* fa, pid_t* pid) {
  SpawnAttr attr;
  // Only the three standard streams reach the child, whatever the program left open.
  if (int e = posix_spawn_file_actions_addclosefrom_np(fa, STDERR_FILENO + 1); e != 0) return e;
  const bool search = spec.program.find('/') == std::string::npos;
  return search ? posix_spawnp(pid, spec.program.c_str(), fa, attr.get(), v.argv.data(), v.env())
                : posix_spawn(pid, spec.program.c_str(), fa, attr.get(), v.argv.data(), v.env());
}

[[noreturn]] void child_fail(int pipe_fd, int err) {
  ssize_t ignored = ::write(pipe_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

webshell::Status spawn_command(const Command& spec) {
  if (holds_nul(spec)) return io_error(EINVAL);
  ExecVectors v(spec);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return io_error(errno);
  UniqueFd rd(p[0]), wr(p[1]);
  UniqueFd devnull;
  if (spec.discard_output) {
    devnull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devnull.valid()) return io_error(errno);
  }
  const bool search = spec.program.find('/') == std::string::npos;
  char** envp = v.env();

  // Signals stay blocked across the fork so that no handler of ours runs in the child.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild < 0) child_fail(wr.get(), errno);
    if (grandchild > 0) ::_exit(0);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (devnull.valid()) {
      ::dup2(devnull.get(), STDOUT_FILENO);
      ::dup2(devnull.get(), STDERR_FILENO);
    }
    // Nothing but the standard streams (and the file to run) survives the exec.
    ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    if (spec.exec_fd >= 0) {
      // The file stays open across the exec: a script's interpreter reads it through
      // /dev/fd, and the checked file is the one that runs.
      ::fcntl(spec.exec_fd, F_SETFD, 0);
      ::fexecve(spec.exec_fd, v.argv.data(), envp);
    } else if (search) {
      ::execvpe(spec.program.c_str(), v.argv.data(), envp);
    } else {
      ::execve(spec.program.c_str(), v.argv.data(), envp);
    }
    child_fail(wr.get(), errno);
  }
  const int fork_err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return io_error(fork_err);
  wr.reset();
  int status = 0;
  wait_for(pid, &status);
  int err = 0;
  ssize_t n;
  do {
    n = ::read(rd.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof err)) return io_error(err);
  return webshell::Status::success();
}

webshell::Expected<ExitStatus> run_command_status(const Command& spec) {
  if (holds_nul(spec)) return io_error(EINVAL);
  ExecVectors v(spec);
  FileActions fa;
  if (spec.discard_output) {
    posix_spawn_file_actions_addopen(fa.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(fa.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  if (int e = spawn(spec, v, fa.get(), &pid); e != 0) return io_error(e);
  int status = 0;
  if (int e = wait_for(pid, &status); e != 0) return io_error(e);
  return exit_status(status);
}

webshell::Expected<CapturedOutput> run_command_capture(const Command& spec) {
  if (holds_nul(spec)) return io_error(EINVAL);
  ExecVectors v(spec);
  int po[2], pe[2];
  if (::pipe2(po, O_CLOEXEC) != 0) return io_error(errno);
  UniqueFd out_r(po[0]), out_w(po[1]);
  if (::pipe2(pe, O_CLOEXEC) != 0) return io_error(errno);
  UniqueFd err_r(pe[0]), err_w(pe[1]);
  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(fa.get(), out_w.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(fa.get(), err_w.get(), STDERR_FILENO);
  pid_t pid = 0;
  if (int e = spawn(spec, v, fa.get(), &pid); e != 0) return io_error(e);
  out_w.reset();
  err_w.reset();

  CapturedOutput result;
  pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[k]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  if (int e = wait_for(pid, &status); e != 0) return io_error(e);
  result.status = exit_status(status);
  return result;
}

Command new_command(std::string program) {
  Command c;
  c.program = std::move(program);
  return c;
}

void add_command_arg(Command& command, std::string arg) { command.args.push_back(std::move(arg)); }

webshell::Expected<std::string> current_exe_path() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return io_error(errno);
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace velto
