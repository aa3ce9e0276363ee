// Small helpers for the sign-in library's tests: certificates made at test time, temporary
// folders, environment changes undone at the end of a test, and child processes run to their end.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"

namespace signin_test {

struct TestPki {
  std::string cert;  // self-signed, for app.velto.localhost, localhost and 127.0.0.1
  std::string key;
  std::string other_cert;  // another self-signed pair that no client trusts
  std::string other_key;
};

// Made once per process with openssl in a temporary folder.
const TestPki& test_pki();

// A fresh folder, removed with everything in it when dropped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets or removes environment variables; restores them when dropped.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct RunResult {
  bool exited = false;
  int code = -1;
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};
};

// Runs a program to its end with argv exactly as given (argv[0] too) and extra environment
// (a value sets, none removes). Kills it after the time-out.
RunResult run_program(const std::string& path, const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

using velto::test::read_file;
void write_file(const std::string& path, const std::string& content);
// Sets a file's modification time (not following a link) to the given time point.
void set_mtime(const std::string& path, std::chrono::system_clock::time_point at);
// Sets a file's modification time to now + offset (negative: in the past).
void set_mtime_offset(const std::string& path, std::chrono::milliseconds offset);
bool path_exists(const std::string& path);

// The text with control and non-ASCII bytes as \xNN, cut to 60 bytes, for test names.
std::string printable(const std::string& text);

}  // namespace signin_test
