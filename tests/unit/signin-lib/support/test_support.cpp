/*
 * Gives tests their certificates, folders, environment values and child processes, using POSIX
 * calls and, for openssl and rm, shell commands. test_pki() builds on the other helpers: make_pair
 * writes a config with write_file into a TempDir kept for the whole process. ScopedEnv and TempDir
 * undo their work in their destructors, which ignore failures, while a folder, certificate or time
 * stamp that cannot be made throws std::runtime_error. run_program forks, collects both output
 * streams until they close or time runs out, and then reaps the child.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace signin_test {
namespace {

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp writes the chosen name over the X's in
  // place, so templ holds the real path afterwards.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/signin-test-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

// The name decides the file names test_pki() relies on: "cert" gives cert.cnf, cert.pem and
// cert-key.pem. Both pairs carry the same subjectAltName list, so a client that refuses the other
// pair does so for lack of trust, not for the host name.
void make_pair(const std::string& dir, const std::string& name, const std::string& cn) {
  const std::string cnf = dir + "/" + name + ".cnf";
  write_file(
      cnf,
      "[req]\ndistinguished_name = dn\nx509_extensions = ext\nprompt = no\n"
      "[dn]\nCN = " +
          cn +
          "\n"
          "[ext]\nbasicConstraints = critical,CA:TRUE\n"
          "keyUsage = critical,digitalSignature,keyCertSign\nextendedKeyUsage = serverAuth\n"
          "subjectAltName = DNS:app.velto.localhost,DNS:*.velto.localhost,DNS:localhost,IP:127.0.0.1\n");
  const std::string cmd = "openssl req -x509 -new -config '" + cnf +
                          "' -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + dir +
                          "/" + name + "-key.pem' -out '" + dir + "/" + name +
                          ".pem' -days 2 -sha256 >/dev/null 2>&1";
  // The command's output is thrown away, so the exit status is the only sign of failure, including
  // when openssl is not installed.
  if (std::system(cmd.c_str()) != 0)
    throw std::runtime_error("openssl could not make a test certificate");
}

}  // namespace

const TestPki& test_pki() {
  // The first call builds the pair and later calls reuse it. If make_pair throws, the static
  // counts as not initialised, and the next call tries again in the same folder.
  static const TestPki pki = [] {
    static TempDir dir;  // lives as long as the process
    make_pair(dir.path(), "cert", "app.velto.localhost");
    make_pair(dir.path(), "other", "untrusted.velto.localhost");
    return TestPki{dir / "cert.pem", dir / "cert-key.pem", dir / "other.pem", dir / "other-key.pem"};
  }();
  return pki;
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
  const std::string cmd = "rm -rf '" + path_ + "'";
  [[maybe_unused]] const int rc = std::system(cmd.c_str());
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first set() of a name saves the old value. After setting "0" and then "1", the
  // destructor still restores what was there before the "0"; a saved nullopt means the variable
  // was unset.
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

RunResult run_program(const std::string& path, const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& env,
                      std::chrono::milliseconds timeout) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC closes the original pipe ends at exec, while the copies dup2 makes on 1 and 2 do not
  // carry the flag and stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // A name listed in env is dropped from the inherited entries whether it is to be set or
    // removed, so a new value does not stand beside the old one.
    if (!env.count(name)) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) env_text.push_back(name + "=" + *value);
  // These pointers lead into env_text and argv_copy, which must not change before execve. Building
  // them before the fork keeps allocation out of the child, where another thread's heap lock might
  // be held for good.
  std::vector<char*> envp, args;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // If execve fails, the caller sees a normal exit with code 127. _exit skips the parent's static
  // destructors, which would otherwise delete the folder of test_pki() from the child.
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execve(path.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  bool killed = false;
  // Runs until both pipes reach their end, which can happen only because the parent closed its own
  // write ends. Watching both at once keeps the child from blocking on a full pipe that nobody
  // reads.
  while (open_count > 0) {
    // Worked out anew on each pass, so steady output does not extend the limit: with a 30 s
    // time-out and 12 s gone, poll waits at most 18 s.
    const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start);
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A descriptor of -1 marks a closed pipe, and poll ignores it. A hang-up is read as well,
      // since data may remain; the read that returns 0 closes the pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // A child that was killed or ended by a signal reports exited = false and code -1; one that
  // calls exit(3) reports true and 3.
  r.exited = !killed && WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  return r;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void set_mtime(const std::string& path, std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto t = at.time_since_epoch();
  // Splits the time into whole seconds and the rest: 1.25 s after the epoch gives 1 and 250000000.
  const auto secs = duration_cast<seconds>(t);
  const auto ns = duration_cast<nanoseconds>(t - secs);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(secs.count());
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns.count());
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed for " + path);
}

void set_mtime_offset(const std::string& path, std::chrono::milliseconds offset) {
  set_mtime(path, std::chrono::system_clock::now() + offset);
}

bool path_exists(const std::string& path) {
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string printable(const std::string& text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (char ch : text.substr(0, 60)) {
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7f: 0xC2 gives "\xc2".
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  // The limit counts input bytes, not the longer escaped output: a text of 61 bytes shows 60 of
  // them and then "...(61 bytes)".
  if (text.size() > 60) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace signin_test
