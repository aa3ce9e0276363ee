#include "x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

#include "process.h"

namespace velto::test {
namespace {

// xprop prints UTF-8 names only under a UTF-8 locale.
LaunchOptions tool_env() {
  LaunchOptions o;
  o.env["LC_ALL"] = "C.UTF-8";
  return o;
}

std::optional<std::string> tool(const std::vector<std::string>& argv) {
  auto r = run_command(argv, std::chrono::seconds(10), tool_env());
  if (!r || !r->status.success()) return std::nullopt;
  return r->out;
}

std::string trim(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> out;
  std::stringstream in(value);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// xprop's quoted text: \" \\ and \ooo escapes.
std::string unquote(const std::string& value) {
  std::string v = trim(value);
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return v;
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] != '\\' || i + 2 >= v.size()) {
      out += v[i];
      continue;
    }
    char next = v[i + 1];
    if (next >= '0' && next <= '7' && i + 3 < v.size()) {
      out += static_cast<char>(std::strtol(v.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += next;
      ++i;
    }
  }
  return out;
}

// Xlib's default error handler ends the process; ours records and goes on.
std::mutex x_mu;
int last_x_error = 0;
int record_x_error(Display*, XErrorEvent* e) {
  last_x_error = e->error_code;
  return 0;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open_display() {
  XSetErrorHandler(record_x_error);
  return DisplayPtr(XOpenDisplay(nullptr));
}

}  // namespace

bool WindowInfo::has_state(std::string_view atom) const {
  std::string full = atom.starts_with("_NET_WM_STATE_") ? std::string(atom)
                                                        : "_NET_WM_STATE_" + std::string(atom);
  return std::find(states.begin(), states.end(), full) != states.end();
}

bool WindowInfo::undecorated() const {
  bool asked = motif_decorations.has_value() && *motif_decorations == 0;
  bool drawn = std::all_of(frame_extents.begin(), frame_extents.end(), [](long v) { return v == 0; });
  return asked && drawn;
}

std::string WindowInfo::describe() const {
  std::ostringstream s;
  s << "window 0x" << std::hex << id << std::dec << " \"" << name << "\" "
    << (viewable ? "viewable" : "not viewable") << " " << width << "x" << height << "+" << x << "+" << y
    << " states[";
  for (const auto& st : states) s << " " << st;
  s << " ] types[";
  for (const auto& t : types) s << " " << t;
  s << " ] frame[";
  for (long f : frame_extents) s << " " << f;
  s << " ] motif-decorations=" << (motif_decorations ? std::to_string(*motif_decorations) : "-");
  return s.str();
}

std::vector<WindowId> windows_of_pid(pid_t pid) {
  std::vector<WindowId> out;
  // xdotool exits 1 when it finds nothing; that is an empty list, not an error.
  auto r = run_command({"xdotool", "search", "--pid", std::to_string(pid)}, std::chrono::seconds(10),
                       tool_env());
  if (!r) return out;
  std::stringstream in(r->out);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (!line.empty() && std::all_of(line.begin(), line.end(), ::isdigit))
      out.push_back(std::stoul(line));
  }
  return out;
}

std::optional<WindowInfo> window_info(WindowId id) {
  const std::string hex = [&] {
    std::ostringstream s;
    s << "0x" << std::hex << id;
    return s.str();
  }();
  auto geometry = tool({"xwininfo", "-id", hex});
  if (!geometry) return std::nullopt;
  WindowInfo info;
  info.id = id;
  std::stringstream g(*geometry);
  std::string line;
  while (std::getline(g, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = trim(line.substr(0, colon));
    std::string value = trim(line.substr(colon + 1));
    if (key == "Absolute upper-left X") info.x = std::atoi(value.c_str());
    if (key == "Absolute upper-left Y") info.y = std::atoi(value.c_str());
    if (key == "Width") info.width = std::atoi(value.c_str());
    if (key == "Height") info.height = std::atoi(value.c_str());
    if (key == "Map State") info.viewable = value == "IsViewable";
  }
  auto props = tool({"xprop", "-id", hex, "-notype", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE",
                     "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "WM_NAME", "_NET_WM_NAME", "_NET_WM_PID"});
  if (!props) return std::nullopt;
  std::stringstream p(*props);
  std::string wm_name, net_name;
  while (std::getline(p, line)) {
    auto eq = line.find(" = ");
    if (eq == std::string::npos) {
      // "NAME = " with an empty list prints without anything after the sign.
      if (line.ends_with(" =")) eq = line.size() - 2;
      else continue;
    }
    std::string key = trim(line.substr(0, eq));
    std::string value = eq + 3 <= line.size() ? line.substr(eq + 3) : "";
    if (key == "_NET_WM_STATE") info.states = split_list(value);
    else if (key == "_NET_WM_WINDOW_TYPE") info.types = split_list(value);
    else if (key == "_NET_FRAME_EXTENTS") {
      for (const auto& v : split_list(value)) info.frame_extents.push_back(std::atol(v.c_str()));
    } else if (key == "_MOTIF_WM_HINTS") {
      auto fields = split_list(value);
      if (fields.size() >= 3) {
        long flags = std::strtol(fields[0].c_str(), nullptr, 0);
        if (flags & 2) info.motif_decorations = std::strtol(fields[2].c_str(), nullptr, 0);
      }
    } else if (key == "WM_NAME") wm_name = unquote(value);
    else if (key == "_NET_WM_NAME") net_name = unquote(value);
    else if (key == "_NET_WM_PID") info.pid = std::atol(value.c_str());
  }
  info.name = net_name.empty() ? wm_name : net_name;
  return info;
}

std::vector<WindowInfo> viewable_windows_of_pid(pid_t pid) {
  std::vector<WindowInfo> out;
  for (WindowId id : windows_of_pid(pid))
    if (auto info = window_info(id); info && info->viewable) out.push_back(std::move(*info));
  return out;
}

std::optional<ScreenSize> screen_size() {
  auto root = tool({"xwininfo", "-root"});
  if (!root) return std::nullopt;
  ScreenSize s;
  std::stringstream in(*root);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = trim(line.substr(0, colon));
    if (key == "Width") s.width = std::atoi(line.c_str() + colon + 1);
    if (key == "Height") s.height = std::atoi(line.c_str() + colon + 1);
  }
  if (s.width <= 0 || s.height <= 0) return std::nullopt;
  return s;
}

std::optional<WindowId> active_window() {
  auto root = tool({"xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW"});
  if (!root) return std::nullopt;
  auto hash = root->find("# ");
  if (hash == std::string::npos) return std::nullopt;
  WindowId id = std::strtoul(root->c_str() + hash + 2, nullptr, 0);
  if (id == 0) return std::nullopt;
  return id;
}

bool request_close(WindowId id) {
  std::lock_guard lock(x_mu);
  auto d = open_display();
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(d.get(), "_NET_CLOSE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 2;  // from a pager: the user's own request
  last_x_error = 0;
  Status sent = XSendEvent(d.get(), DefaultRootWindow(d.get()), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(d.get(), False);
  return sent != 0 && last_x_error == 0;
}

std::optional<Rgb> window_pixel(WindowId id, int x, int y) {
  std::lock_guard lock(x_mu);
  auto d = open_display();
  if (!d) return std::nullopt;
  last_x_error = 0;
  XImage* image = XGetImage(d.get(), id, x, y, 1, 1, AllPlanes, ZPixmap);
  XSync(d.get(), False);
  if (!image || last_x_error != 0) {
    if (image) XDestroyImage(image);
    return std::nullopt;
  }
  unsigned long p = XGetPixel(image, 0, 0);
  auto channel = [&](unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long max = mask >> shift;
    return static_cast<int>(((p & mask) >> shift) * 255 / max);
  };
  Rgb out{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
  XDestroyImage(image);
  return out;
}

bool display_available() {
  std::lock_guard lock(x_mu);
  return open_display() != nullptr;
}

bool window_manager_running() {
  auto root = tool({"xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"});
  return root && root->find("window id") != std::string::npos;
}

}  // namespace velto::test
