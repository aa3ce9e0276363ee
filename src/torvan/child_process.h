// Starting other programs from an argument vector (never through a shell).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "webshell/expected.h"

namespace velto {

struct ChildSpec {
  std::string program;            // a path, or a name looked up on PATH when it has no "/"
  std::vector<std::string> args;  // the arguments after the program's own name
  int exec_fd = -1;               // when set: run this open file itself (program is its name)
  bool discard_output = false;    // standard output and standard error to /dev/null
  std::vector<std::pair<std::string, std::string>> env;  // set on top of ours
};

// Starts the program and does not wait: it is released at once (a double fork), so it never
// lingers as a zombie. Fails with the I/O error text when it cannot be started.
webshell::Status spawn_detached(const ChildSpec& spec);

// Starts the program with our standard streams and waits: its exit code, or -1 when a signal
// ended it.
webshell::Expected<int> run_and_wait(const ChildSpec& spec);

struct CapturedOutput {
  std::string out;
  std::string err;
  int status = 0;  // exit code, -1 by signal
};
// Starts the program with empty standard input, captures its output and waits.
webshell::Expected<CapturedOutput> run_capture(const ChildSpec& spec);

}  // namespace velto
