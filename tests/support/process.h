// A child process under test: started with chosen arguments and environment, its output
// captured line by line with times, waited for by event, and never left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velto::test {

enum class Stream { out, err, any };

struct OutputLine {
  std::chrono::steady_clock::time_point at{};
  Stream stream = Stream::out;
  std::string text{};  // without the line feed; raw bytes
};

struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = -1;
  int signal = 0;
  bool success() const { return exited && code == 0; }
  std::string describe() const;
};

struct LaunchOptions {
  std::vector<std::string> args{};  // after the program's own name
  // Over the current environment: a value sets, none removes. Values are raw bytes.
  std::map<std::string, std::optional<std::string>> env{};
  std::string working_dir{};
  // When set, stdin gets these bytes (then end of file); otherwise stdin is /dev/null.
  std::optional<std::string> input{};
};

class Process {
 public:
  // Starts `path` (argv[0] is `path` itself). Throws std::runtime_error when it cannot start.
  Process(std::string path, LaunchOptions options = {});
  // Ends the whole process group if anything of it still runs (SIGTERM, then SIGKILL).
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const;
  std::chrono::steady_clock::time_point started() const;

  std::vector<OutputLine> lines(Stream which = Stream::any) const;
  std::string text(Stream which) const;  // the lines joined with line feeds

  // The first line (since the start) that matches, waiting up to `timeout` for it.
  std::optional<OutputLine> wait_for_line(const std::regex& pattern, std::chrono::milliseconds timeout,
                                          Stream which = Stream::any);
  // The exit status once the process has ended, waiting up to `timeout`.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
  std::optional<ExitStatus> exit_status() const;
  // Whether standard output and error have both reached their end (helpers that inherited
  // them keep them open), waiting up to `timeout`.
  bool wait_output_closed(std::chrono::milliseconds timeout);
  bool running() const { return !exit_status().has_value(); }

  void signal(int sig);  // to the process itself
  void signal_group(int sig);  // to its process group (web engine helpers included)
  // Output and exit status in one text, for failure messages.
  std::string describe() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

struct CommandOutput {
  ExitStatus status;
  std::string out{};
  std::string err{};
};

// Runs a helper command (PATH is searched) to its end; none when it does not end in time.
std::optional<CommandOutput> run_command(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                         LaunchOptions options = {});

// The processes whose parent is `parent`, with their command names (/proc).
struct ChildProcess {
  pid_t pid = 0;
  std::string name{};  // the kernel's short name (at most 15 bytes)
};
std::vector<ChildProcess> child_processes(pid_t parent);
// The environment a process started with; none when it cannot be read.
std::optional<std::map<std::string, std::string>> start_environment(pid_t pid);

// Polls `condition` every `interval` until it holds or `timeout` passes; whether it held.
// For state that gives no event (window properties); prefer the waits above where there is one.
template <class F>
bool wait_until(F&& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace velto::test

#include <thread>

template <class F>
bool velto::test::wait_until(F&& condition, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds interval) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
}
