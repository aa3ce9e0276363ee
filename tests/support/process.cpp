#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velto::test {
namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::pair<Fd, Fd> make_pipe() {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  return {Fd(p[0]), Fd(p[1])};
}

std::vector<std::string> build_env(const std::map<std::string, std::optional<std::string>>& over) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (over.count(name)) continue;
    out.push_back(std::move(entry));
  }
  for (const auto& [name, value] : over)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (exited) return "exit status " + std::to_string(code);
  return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

struct Process::Impl {
  pid_t pid = -1;
  std::chrono::steady_clock::time_point started;
  Fd out, err, in, pidfd, wake_read, wake_write;
  std::string input;

  mutable std::mutex mu;
  std::condition_variable changed;
  std::vector<OutputLine> lines;
  std::optional<ExitStatus> status;
  bool output_closed = false;
  std::thread reader;

  void add_line(Stream s, std::string text) {
    {
      std::lock_guard lock(mu);
      lines.push_back({std::chrono::steady_clock::now(), s, std::move(text)});
    }
    changed.notify_all();
  }

  bool reap(int flags) {
    int st = 0;
    pid_t r = waitpid(pid, &st, flags);
    if (r == -1 && errno == ECHILD) return true;  // reaped by the other side already
    if (r != pid) return false;
    ExitStatus es;
    if (WIFEXITED(st)) {
      es.exited = true;
      es.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
      es.signal = WTERMSIG(st);
    }
    {
      std::lock_guard lock(mu);
      status = es;
    }
    changed.notify_all();
    return true;
  }

  void read_loop() {
    std::string partial[2];
    bool open[2] = {true, true};
    bool exited = false;
    std::size_t written = 0;
    for (;;) {
      if (exited && !open[0] && !open[1]) break;
      pollfd fds[5];
      int n = 0, idx_out = -1, idx_err = -1, idx_pid = -1, idx_wake = -1, idx_in = -1;
      if (open[0]) fds[idx_out = n++] = {out.fd, POLLIN, 0};
      if (open[1]) fds[idx_err = n++] = {err.fd, POLLIN, 0};
      if (!exited && pidfd.fd >= 0) fds[idx_pid = n++] = {pidfd.fd, POLLIN, 0};
      if (in.fd >= 0) fds[idx_in = n++] = {in.fd, POLLOUT, 0};
      fds[idx_wake = n++] = {wake_read.fd, POLLIN, 0};
      int timeout = (!exited && pidfd.fd < 0) ? 20 : -1;
      int r = poll(fds, n, timeout);
      if (r < 0 && errno != EINTR) break;
      if (fds[idx_wake].revents) break;
      if (!exited && (pidfd.fd < 0 || (idx_pid >= 0 && fds[idx_pid].revents)))
        exited = reap(pidfd.fd < 0 ? WNOHANG : 0);
      if (idx_in >= 0 && fds[idx_in].revents) {
        ssize_t w =
            written < input.size() ? ::write(in.fd, input.data() + written, input.size() - written) : 0;
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written >= input.size()) in.reset();
      }
      for (int s = 0; s < 2; ++s) {
        int idx = s == 0 ? idx_out : idx_err;
        if (idx < 0 || !fds[idx].revents) continue;
        char buf[8192];
        ssize_t got = ::read(s == 0 ? out.fd : err.fd, buf, sizeof buf);
        if (got <= 0) {
          if (got < 0 && errno == EINTR) continue;
          open[s] = false;
          if (!partial[s].empty()) add_line(s == 0 ? Stream::out : Stream::err, std::move(partial[s]));
          partial[s].clear();
          continue;
        }
        partial[s].append(buf, static_cast<std::size_t>(got));
        std::size_t nl;
        while ((nl = partial[s].find('\n')) != std::string::npos) {
          add_line(s == 0 ? Stream::out : Stream::err, partial[s].substr(0, nl));
          partial[s].erase(0, nl + 1);
        }
      }
    }
    {
      std::lock_guard lock(mu);
      output_closed = true;
    }
    changed.notify_all();
  }
};

Process::Process(std::string path, LaunchOptions options) : impl_(std::make_shared<Impl>()) {
  auto [out_r, out_w] = make_pipe();
  auto [err_r, err_w] = make_pipe();
  auto [wake_r, wake_w] = make_pipe();
  Fd in_r, in_w;
  if (options.input) std::tie(in_r, in_w) = make_pipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) posix_spawn_file_actions_adddup2(&actions, in_r.fd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);  // its own group, so that teardown reaches its helpers
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args;
  args.push_back(path);
  for (auto& a : options.args) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = build_env(options.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  impl_->started = std::chrono::steady_clock::now();
  int rc = path.find('/') == std::string::npos
               ? posix_spawnp(&impl_->pid, path.c_str(), &actions, &attr, argv.data(), envp.data())
               : posix_spawn(&impl_->pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));

  impl_->out = std::move(out_r);
  impl_->err = std::move(err_r);
  impl_->wake_read = std::move(wake_r);
  impl_->wake_write = std::move(wake_w);
  if (options.input) {
    impl_->in = std::move(in_w);
    impl_->input = std::move(*options.input);
    fcntl(impl_->in.fd, F_SETFL, O_NONBLOCK);
    if (impl_->input.empty()) impl_->in.reset();
  }
  impl_->pidfd = Fd(static_cast<int>(syscall(SYS_pidfd_open, impl_->pid, 0)));
  impl_->reader = std::thread([impl = impl_.get()] { impl->read_loop(); });
}

Process::~Process() {
  if (running()) {
    signal_group(SIGTERM);
    if (!wait_exit(std::chrono::seconds(3))) {
      signal_group(SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
  }
  // Web engine helpers may outlive the program for a moment; none may outlive the test.
  if (::kill(-impl_->pid, 0) == 0) ::kill(-impl_->pid, SIGKILL);
  if (!exit_status()) impl_->reap(0);
  ssize_t ignored = ::write(impl_->wake_write.fd, "x", 1);
  (void)ignored;
  impl_->reader.join();
}

pid_t Process::pid() const { return impl_->pid; }
std::chrono::steady_clock::time_point Process::started() const { return impl_->started; }

std::vector<OutputLine> Process::lines(Stream which) const {
  std::lock_guard lock(impl_->mu);
  if (which == Stream::any) return impl_->lines;
  std::vector<OutputLine> out;
  for (const auto& l : impl_->lines)
    if (l.stream == which) out.push_back(l);
  return out;
}

std::string Process::text(Stream which) const {
  std::string out;
  for (const auto& l : lines(which)) out += l.text + "\n";
  return out;
}

std::optional<OutputLine> Process::wait_for_line(const std::regex& pattern,
                                                 std::chrono::milliseconds timeout, Stream which) {
  std::unique_lock lock(impl_->mu);
  std::optional<OutputLine> found;
  std::size_t looked = 0;
  impl_->changed.wait_for(lock, timeout, [&] {
    for (; looked < impl_->lines.size(); ++looked) {
      const auto& l = impl_->lines[looked];
      if ((which == Stream::any || l.stream == which) && std::regex_search(l.text, pattern)) {
        found = l;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<ExitStatus> Process::wait_exit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mu);
  impl_->changed.wait_for(lock, timeout, [&] { return impl_->status.has_value(); });
  return impl_->status;
}

bool Process::wait_output_closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->output_closed; });
}

std::optional<ExitStatus> Process::exit_status() const {
  std::lock_guard lock(impl_->mu);
  return impl_->status;
}

void Process::signal(int sig) {
  if (running()) ::kill(impl_->pid, sig);
}

void Process::signal_group(int sig) { ::kill(-impl_->pid, sig); }

std::string Process::describe() const {
  std::ostringstream s;
  auto st = exit_status();
  s << "process " << impl_->pid << ": " << (st ? st->describe() : "still running") << "\n";
  for (const auto& l : lines()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(l.at - impl_->started).count();
    s << "  [" << ms << " ms " << (l.stream == Stream::err ? "err" : "out") << "] " << l.text << "\n";
  }
  return s.str();
}

std::vector<ChildProcess> child_processes(pid_t parent) {
  std::vector<ChildProcess> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    out.push_back({static_cast<pid_t>(std::stol(name)), line.substr(open + 1, close - open - 1)});
  }
  return out;
}

std::optional<std::map<std::string, std::string>> start_environment(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  std::map<std::string, std::string> env;
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::optional<CommandOutput> run_command(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout, LaunchOptions options) {
  if (argv.empty()) return std::nullopt;
  options.args.assign(argv.begin() + 1, argv.end());
  Process p(argv[0], std::move(options));
  auto status = p.wait_exit(timeout);
  if (!status) return std::nullopt;
  p.wait_output_closed(std::chrono::seconds(2));
  CommandOutput out;
  out.status = *status;
  out.out = p.text(Stream::out);
  out.err = p.text(Stream::err);
  return out;
}

}  // namespace velto::test
