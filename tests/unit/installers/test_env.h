// A private temporary folder as TMPDIR and HOME, and recording stand-ins for the external
// programs, first on PATH. Each stand-in appends one line per run to the record file: its name
// and arguments separated by "|".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_io.h"

namespace velto::test {

void write_file(const std::string& path, const std::string& text, int mode = 0644);
bool exists(const std::string& path);
int mode_of(const std::string& path);

// A shell script that records its run into `record`, then runs `tail` (shell text of the test's
// own, never page text) and exits with `code`.
std::string recording_script(const std::string& record, const std::string& name, int code = 0,
                             const std::string& tail = "");

class InstallerEnv : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts a recording stand-in named `name` into the bin folder (first on PATH).
  void stand_in(const std::string& name, int code = 0, const std::string& tail = "");
  // The record's lines; waits up to five seconds for at least `at_least` lines (children that
  // run detached write theirs a little later).
  std::vector<std::string> records(std::size_t at_least = 0) const;

  std::string root;  // everything below lives here
  std::string tmp;  // TMPDIR
  std::string home;  // HOME
  std::string bin;  // first on PATH
  std::string record;  // the stand-ins' record file

 private:
  std::string saved_path_, saved_tmpdir_, saved_home_;
  bool had_tmpdir_ = false, had_home_ = false;
};

}  // namespace velto::test
