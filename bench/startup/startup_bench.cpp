// Time from starting a program to its splash window on screen with the page painted, measured
// from outside: the window is found by title and its pixels are polled until the centre shows
// the page's green instead of the black background. Runs the program and the bare floor in
// turns (the order turning each round), prints min / median / max of both and the ratio of
// the medians, and the program's resident memory once its main
// window has been shown.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

Window find_by_title(Display* d, Window root, const std::string& title) {
  Window r, p, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &p, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, kids[i], &name) && name) {
      if (title == name) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) found = kids[i];
      }
      XFree(name);
    }
    if (!found) found = find_by_title(d, kids[i], title);
  }
  if (kids) XFree(kids);
  return found;
}

// The splash page is green where the bare black background would show.
bool painted(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 100 || a.height < 100) return false;
  XImage* img = XGetImage(d, w, a.width / 4, a.height / 2, 8, 8, AllPlanes, ZPixmap);
  if (!img) return false;
  unsigned long px = XGetPixel(img, 4, 4);
  XDestroyImage(img);
  unsigned g = (px >> 8) & 0xff, r = (px >> 16) & 0xff;
  return g > 40 && g > r;
}

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

double time_to_paint(Display* d, const std::vector<std::string>& argv, const std::string& title) {
  auto t0 = clock_type::now();
  pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  double ms = -1;
  while (clock_type::now() - t0 < std::chrono::seconds(20)) {
    Window w = find_by_title(d, DefaultRootWindow(d), title);
    if (w && painted(d, w)) {
      ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

long rss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM PROGRAM_TITLE BARE FOLDER [RUNS]\n");
    return 2;
  }
  const std::string program = argv[1], title = argv[2], bare = argv[3], folder = argv[4];
  const int runs = argc > 5 ? std::atoi(argv[5]) : 15;
  // Windows come and go while we look: a vanished window is not an error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  std::vector<double> prog, floor;
  // One warm-up run each, so both start from a warm page cache.
  time_to_paint(d, {program}, title);
  time_to_paint(d, {bare, folder}, "bare-splash");
  for (int i = 0; i < std::max(runs, 5); ++i) {
    // The order turns each round, so neither side always starts right after the other.
    double a = 0, b = 0;
    if (i % 2 == 0) {
      a = time_to_paint(d, {program}, title);
      b = time_to_paint(d, {bare, folder}, "bare-splash");
    } else {
      b = time_to_paint(d, {bare, folder}, "bare-splash");
      a = time_to_paint(d, {program}, title);
    }
    if (a > 0) prog.push_back(a);
    if (b > 0) floor.push_back(b);
  }
  if (prog.empty() || floor.empty()) {
    std::fprintf(stderr, "no window painted\n");
    return 1;
  }
  const double mp = median(prog), mf = median(floor);
  std::printf(
      "splash painted, ms: program min %.1f median %.1f max %.1f (%zu runs); bare min %.1f "
      "median %.1f max %.1f (%zu runs); ratio of medians %.2f\n",
      *std::min_element(prog.begin(), prog.end()), mp, *std::max_element(prog.begin(), prog.end()),
      prog.size(), *std::min_element(floor.begin(), floor.end()), mf,
      *std::max_element(floor.begin(), floor.end()), floor.size(), mf > 0 ? mp / mf : 0.0);

  // Resident memory of the program itself once its main window is shown (after the watchdog).
  int err_pipe[2];
  if (pipe(err_pipe) == 0) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    char* a[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a, environ) == 0) {
      close(err_pipe[1]);
      FILE* err = fdopen(err_pipe[0], "r");
      char line[4096];
      while (err && std::fgets(line, sizeof line, err)) {
        if (std::strstr(line, "splash: closed after")) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          std::printf("program resident memory with the main window shown: %ld KiB\n", rss_kib(pid));
          break;
        }
      }
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      if (err) fclose(err);
    }
    posix_spawn_file_actions_destroy(&fa);
  }
  XCloseDisplay(d);
  return 0;
}
