// Starting other programs from an argument vector, never through a shell: waited for, waited
// for with their output captured, or released at once.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "webshell/expected.h"

namespace velto {

struct Command {
  std::string program;  // a path, or a name looked up on PATH when it has no "/"
  std::vector<std::string> args;  // the arguments after the program's own name
  int exec_fd = -1;  // when set: run this open file itself (program is its name)
  bool discard_output = false;  // standard output and standard error to /dev/null
  std::vector<std::pair<std::string, std::string>> env;  // set on top of ours
};

Command new_command(std::string program);
void add_command_arg(Command& command, std::string arg);

struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = 0;
  bool success() const { return exited && code == 0; }
  // The exit code, or -1 when a signal ended the program.
  int code_or_signal() const { return exited ? code : -1; }
};

// Starts the program with our standard streams (or /dev/null for its output) and waits.
// Fails with the I/O error text of the start.
webshell::Expected<ExitStatus> run_command_status(const Command& command);

struct CapturedOutput {
  std::string out;
  std::string err;
  ExitStatus status;
};
// Starts the program with empty standard input, captures its output and waits.
webshell::Expected<CapturedOutput> run_command_capture(const Command& command);

// Starts the program and returns at once: it is released through a double fork, so it never
// lingers as a zombie and nobody observes it.
webshell::Status spawn_command(const Command& command);

// The running executable's path.
webshell::Expected<std::string> current_exe_path();

}  // namespace velto
