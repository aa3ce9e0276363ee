// Window state as the X server and the window manager see it, read with xdotool, xprop and
// xwininfo on $DISPLAY.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::test {

using WindowId = unsigned long;

struct WindowInfo {
  WindowId id = 0;
  std::string name;  // _NET_WM_NAME when set (UTF-8), else WM_NAME
  bool viewable = false;  // mapped and all its parents mapped
  int x = 0, y = 0;  // absolute position of the window itself (inside any frame)
  int width = 0, height = 0;
  std::vector<std::string> states;  // _NET_WM_STATE atoms
  std::vector<std::string> types;  // _NET_WM_WINDOW_TYPE atoms
  std::vector<long> frame_extents;  // _NET_FRAME_EXTENTS: left, right, top, bottom
  std::optional<long> motif_decorations;  // _MOTIF_WM_HINTS decorations field, when its flag is set
  std::optional<long> pid;  // _NET_WM_PID

  bool has_state(std::string_view atom) const;  // "_NET_WM_STATE_ABOVE" or just "ABOVE"
  // Undecorated as the window asked for it and as the manager drew it.
  bool undecorated() const;
  std::string describe() const;
};

struct ScreenSize {
  int width = 0, height = 0;
};

// Every top-level window that carries this process id (mapped or not).
std::vector<WindowId> windows_of_pid(pid_t pid);
// None when the window is gone.
std::optional<WindowInfo> window_info(WindowId id);
// The viewable windows of a process, read afresh.
std::vector<WindowInfo> viewable_windows_of_pid(pid_t pid);
std::optional<ScreenSize> screen_size();

// The window the manager says has the focus (_NET_ACTIVE_WINDOW).
std::optional<WindowId> active_window();

// Asks the window manager to close the window as its user would (_NET_CLOSE_WINDOW).
bool request_close(WindowId id);

struct Rgb {
  int r = 0, g = 0, b = 0;
};
// The colour of one pixel of the window, in window coordinates.
std::optional<Rgb> window_pixel(WindowId id, int x, int y);

// Whether an X display answers on $DISPLAY (and a window manager runs there).
bool display_available();
bool window_manager_running();

}  // namespace velto::test
