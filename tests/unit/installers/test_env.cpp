#include "test_env.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace velto::test {

void write_file(const std::string& path, const std::string& text, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::string recording_script(const std::string& record, const std::string& name, int code,
                             const std::string& tail) {
  return "#!/bin/sh\n"
         "{ printf '%s' '" +
         name + "'; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> '" + record + "'\n" +
         tail + "\nexit " + std::to_string(code) + "\n";
}

void InstallerEnv::SetUp() {
  char pattern[] = "/tmp/installers-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  root = pattern;
  tmp = root + "/tmp";
  home = root + "/home";
  bin = root + "/bin";
  record = root + "/record.txt";
  for (const auto& d : {tmp, home, bin}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  const char* p = ::getenv("PATH");
  saved_path_ = p ? p : "/usr/bin:/bin";
  if (const char* t = ::getenv("TMPDIR")) {
    had_tmpdir_ = true;
    saved_tmpdir_ = t;
  }
  if (const char* h = ::getenv("HOME")) {
    had_home_ = true;
    saved_home_ = h;
  }
  ::setenv("PATH", (bin + ":" + saved_path_).c_str(), 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
}

void InstallerEnv::TearDown() {
  ::setenv("PATH", saved_path_.c_str(), 1);
  if (had_tmpdir_) ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
  else ::unsetenv("TMPDIR");
  if (had_home_) ::setenv("HOME", saved_home_.c_str(), 1);
  else ::unsetenv("HOME");
  std::error_code ec;
  std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root, ec);
}

void InstallerEnv::stand_in(const std::string& name, int code, const std::string& tail) {
  write_file(bin + "/" + name, recording_script(record, name, code, tail), 0755);
}

std::vector<std::string> InstallerEnv::records(std::size_t at_least) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= at_least || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace velto::test
