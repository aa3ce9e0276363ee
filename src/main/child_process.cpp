#include "main/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace velto {
namespace {

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

int wait_for(pid_t pid, int* status) {
  for (;;) {
    if (waitpid(pid, status, 0) == pid) return 0;
    if (errno != EINTR) return errno;
  }
}

// Starts the child; gives its pid or an errno value.
std::pair<pid_t, int> start(const Command& command) {
  if (command.program.empty()) return {-1, ENOENT};
  // An argument vector cannot carry a NUL byte; cutting the text there would pass on something
  // other than what was asked.
  if (command.program.find('\0') != std::string::npos) return {-1, EINVAL};
  for (const std::string& a : command.args) {
    if (a.find('\0') != std::string::npos) return {-1, EINVAL};
  }
  FileActions actions;
  int rc = 0;
  if (command.out == ChildStream::Null) {
    rc = posix_spawn_file_actions_addopen(&actions.fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0 && command.err == ChildStream::Null) {
    rc = posix_spawn_file_actions_addopen(&actions.fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Only the three standard streams reach the child, whatever the program left open.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions.fa, STDERR_FILENO + 1);
  if (rc != 0) return {-1, rc};

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = posix_spawnp(&pid, command.program.c_str(), &actions.fa, nullptr, argv.data(), environ);
  if (rc != 0) return {-1, rc};
  return {pid, 0};
}

}  // namespace

Command new_command(std::string program) {
  Command c;
  c.program = std::move(program);
  return c;
}

void add_command_arg(Command& command, std::string arg) { command.args.push_back(std::move(arg)); }

webshell::Expected<ExitStatus> run_command_status(const Command& command) {
  auto [pid, err] = start(command);
  if (pid < 0) return webshell::Error{format_io_error(err)};
  int status = 0;
  if (int werr = wait_for(pid, &status); werr != 0) return webshell::Error{format_io_error(werr)};
  ExitStatus out;
  out.exited = WIFEXITED(status);
  out.code = out.exited ? WEXITSTATUS(status) : 0;
  return out;
}

webshell::Status spawn_command(const Command& command) {
  auto [pid, err] = start(command);
  if (pid < 0) return webshell::Error{format_io_error(err)};
  // Nobody observes the child, but it must not linger as a zombie once it ends.
  try {
    std::thread([pid = pid] {
      int status = 0;
      wait_for(pid, &status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to reap it: the child stays a zombie until the program ends.
  }
  return webshell::Status::success();
}

webshell::Expected<std::string> current_exe_path() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return webshell::Error{format_io_error(errno)};
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace velto
