// The shell's built-in commands: application information, events and window queries. They
// run on the UI thread and answer at once; no command here changes a window.
#include <algorithm>
#include <array>

#include "shell_internal.h"
#include "webshell/command_args.h"

namespace webshell {
namespace {

constexpr const char* kShellVersion = "1.0.0";

constexpr std::array<std::string_view, 22> kNames = {
    "shell:app.name",           "shell:app.version",          "shell:app.identifier",
    "shell:app.shell_version",  "shell:event.listen",         "shell:event.unlisten",
    "shell:event.emit",         "shell:event.emit_to",        "shell:window.list",
    "shell:window.inner_size",  "shell:window.outer_size",    "shell:window.inner_position",
    "shell:window.outer_position", "shell:window.scale_factor", "shell:window.is_visible",
    "shell:window.is_maximized", "shell:window.is_minimized", "shell:window.is_fullscreen",
    "shell:window.is_focused",  "shell:window.is_decorated",  "shell:window.is_resizable",
    "shell:window.title",
};

template <class T>
bool take(const ArgResult<T>& r, AnswerChannel& answer, T& out) {
  if (!r.ok()) {
    answer.reject(r.error().text);
    return false;
  }
  out = r.value();
  return true;
}

nlohmann::json size_json(int w, int h, int scale) {
  return {{"width", w * scale}, {"height", h * scale}};
}
nlohmann::json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// Window queries, in physical pixels like the window system reports them.
bool answer_window_query(std::string_view c, WindowState& w, AnswerChannel& answer) {
  GtkWindow* win = w.window;
  GtkWidget* widget = GTK_WIDGET(win);
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  auto frame = [&] {
    GdkRectangle r{0, 0, 0, 0};
    if (gdk) gdk_window_get_frame_extents(gdk, &r);
    return r;
  };
  if (c == "shell:window.inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    answer.resolve(size_json(width, height, scale));
  } else if (c == "shell:window.outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    if (gdk && gtk_widget_get_mapped(widget)) {
      GdkRectangle r = frame();
      width = r.width;
      height = r.height;
    }
    answer.resolve(size_json(width, height, scale));
  } else if (c == "shell:window.inner_position") {
    int x = 0, y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    answer.resolve(position_json(x, y, scale));
  } else if (c == "shell:window.outer_position") {
    GdkRectangle r = frame();
    answer.resolve(position_json(r.x, r.y, scale));
  } else if (c == "shell:window.scale_factor") {
    answer.resolve(static_cast<double>(scale));
  } else if (c == "shell:window.is_visible") {
    answer.resolve(static_cast<bool>(gtk_widget_get_visible(widget)));
  } else if (c == "shell:window.is_maximized") {
    answer.resolve((w.gdk_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  } else if (c == "shell:window.is_minimized") {
    answer.resolve((w.gdk_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (c == "shell:window.is_fullscreen") {
    answer.resolve((w.gdk_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (c == "shell:window.is_focused") {
    answer.resolve(static_cast<bool>(gtk_window_is_active(win)));
  } else if (c == "shell:window.is_decorated") {
    answer.resolve(static_cast<bool>(gtk_window_get_decorated(win)));
  } else if (c == "shell:window.is_resizable") {
    answer.resolve(static_cast<bool>(gtk_window_get_resizable(win)));
  } else if (c == "shell:window.title") {
    const char* title = gtk_window_get_title(win);
    answer.resolve(title ? title : "");
  } else {
    return false;
  }
  return true;
}

void answer_event_command(AppState& app, WindowState& caller, const InvokeRequest& req) {
  const std::string& c = req.command;
  AnswerChannel& answer = *req.answer;
  std::string event;
  if (!take(read_command_arg(c, "event", req.payload), answer, event)) return;
  if (!detail::valid_event_name(event)) {
    answer.reject("invalid event name `" + event + "`");
    return;
  }
  if (c == "shell:event.listen" || c == "shell:event.unlisten") {
    std::optional<std::uint64_t> handler;
    if (!take(read_optional_u64_arg(c, "handler", req.payload), answer, handler)) return;
    if (!handler) {
      answer.reject(invalid_args_text("handler", c, "command " + c + " missing required key handler").text);
      return;
    }
    if (c == "shell:event.listen") {
      caller.listened[event].insert(*handler);
      answer.resolve(*handler);
    } else {
      if (auto it = caller.listened.find(event); it != caller.listened.end()) {
        it->second.erase(*handler);
        if (it->second.empty()) caller.listened.erase(it);
      }
      answer.resolve(nullptr);
    }
    return;
  }
  std::string target;
  if (c == "shell:event.emit_to" && !take(read_command_arg(c, "target", req.payload), answer, target))
    return;
  nlohmann::json payload;
  if (const auto* obj = std::get_if<nlohmann::json>(&req.payload); obj && obj->is_object())
    if (auto it = obj->find("payload"); it != obj->end()) payload = *it;
  std::shared_ptr<AppState> shared = caller.app.lock();
  if (!shared) return;
  Status s = detail::emit_event_to(shared, target, event, payload);
  if (s)
    answer.resolve(nullptr);
  else
    answer.reject(s.error().message);
  (void)app;
}

}  // namespace

const std::vector<std::string_view>& builtin_command_names() {
  static const std::vector<std::string_view> names(kNames.begin(), kNames.end());
  return names;
}

namespace detail {

bool is_builtin_command(std::string_view command) {
  if (command.substr(0, 6) != "shell:") return false;
  return std::find(kNames.begin(), kNames.end(), command) != kNames.end();
}

void run_builtin_command(AppState& app, WindowState& caller, const InvokeRequest& req) {
  const std::string& c = req.command;
  AnswerChannel& answer = *req.answer;
  if (c == "shell:app.name") return void(answer.resolve(app.config.product_name));
  if (c == "shell:app.version") return void(answer.resolve(app.config.version));
  if (c == "shell:app.identifier") return void(answer.resolve(app.config.identifier));
  if (c == "shell:app.shell_version") return void(answer.resolve(kShellVersion));
  if (c.compare(0, 12, "shell:event.") == 0) return answer_event_command(app, caller, req);
  if (c == "shell:window.list") {
    nlohmann::json labels = nlohmann::json::array();
    for (const auto& w : app.windows.list())
      if (w->created && !w->gone) labels.push_back(w->label);
    return void(answer.resolve(labels));
  }
  // Window queries: the calling window, or the one named by `label`.
  std::optional<std::string> label;
  if (!take(read_optional_text_arg(c, "label", req.payload), answer, label)) return;
  std::shared_ptr<WindowState> target;
  WindowState* w = &caller;
  if (label && *label != caller.label) {
    target = app.windows.find(*label);
    w = target.get();
  }
  if (!w || !w->created || w->gone || !w->window) {
    answer.reject("window not found: " + label.value_or(caller.label));
    return;
  }
  if (!answer_window_query(c, *w, answer)) answer.reject("Command " + c + " not found");
}

}  // namespace detail
}  // namespace webshell
