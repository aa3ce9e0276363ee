// Child processes started from argument vectors (never through a shell), waited for or
// released at once.
#pragma once

#include <string>
#include <vector>

#include "common/io_error.h"
#include "webshell/expected.h"

namespace velto {

enum class ChildStream { Inherit, Null };

struct Command {
  std::string program;  // looked up on the search path when it holds no "/"
  std::vector<std::string> args;
  ChildStream out = ChildStream::Inherit;
  ChildStream err = ChildStream::Inherit;
};

struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = 0;
  bool success() const { return exited && code == 0; }
};

Command new_command(std::string program);
void add_command_arg(Command& command, std::string arg);


// Starts the command and waits for it. Fails with the I/O error text of the start.
webshell::Expected<ExitStatus> run_command_status(const Command& command);
// Starts the command and returns at once; the child is reaped in the background and never
// observed. Standard input is always inherited.
webshell::Status spawn_command(const Command& command);

// The running executable's path.
webshell::Expected<std::string> current_exe_path();

}  // namespace velto
