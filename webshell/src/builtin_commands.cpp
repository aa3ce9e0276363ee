// The shell's built-in commands: application information, events and window queries. They
// run on the UI thread and answer at once; no command here changes a window.
#include <array>

#include "shell_internal.h"
#include "webshell/command_args.h"

namespace webshell {
namespace {

// The answer of shell:app.shell_version; the application's own version comes from its ShellConfig
// instead.
constexpr const char* kShellVersion = "1.0.0";

// Unwraps a reader's result. False means the request has already been rejected with the reader's
// text, so the caller must return without answering again; `out` is then unchanged.
template <class T>
bool take(const ArgResult<T>& r, AnswerChannel& answer, T& out) {
  if (!r.ok()) {
    answer.reject(r.error().text);
    return false;
  }
  out = r.value();
  return true;
}

// GTK reports logical units, so the scale turns them into physical pixels: 800 by 600 at scale 2
// becomes 1600 by 1200.
nlohmann::json size_json(int w, int h, int scale) {
  return {{"width", w * scale}, {"height", h * scale}};
}
nlohmann::json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// Event commands: `event` first, then what each command needs. False after answering the
// argument error.
bool read_event(const InvokeRequest& req, std::string& event) {
  if (!take(read_command_arg(req.command, "event", req.payload), *req.answer, event)) return false;
  // make_event_script places the name in a script without escaping it, so a name that fails this
  // check is refused before it is recorded or emitted.
  if (!detail::valid_event_name(event)) {
    req.answer->reject("invalid event name `" + event + "`");
    return false;
  }
  return true;
}
// Makes a required argument out of the optional reader: a missing key and an explicit null both
// arrive as an empty optional and are rejected here as missing, while a wrong type or a negative
// number is already rejected by take.
bool read_handler(const InvokeRequest& req, std::uint64_t& out) {
  const std::string& c = req.command;
  std::optional<std::uint64_t> handler;
  if (!take(read_optional_u64_arg(c, "handler", req.payload), *req.answer, handler)) return false;
  if (!handler) {
    req.answer->reject(
        invalid_args_text("handler", c, "command " + c + " missing required key handler").text);
    return false;
  }
  out = *handler;
  return true;
}

// Records only the id; the function itself stays in the page's script, stored under the same id.
// The || stops at the first failed reader, so a bad request gets one rejection.
void event_listen(AppState&, WindowState& caller, const InvokeRequest& req) {
  std::string event;
  std::uint64_t handler = 0;
  if (!read_event(req, event) || !read_handler(req, handler)) return;
  caller.listened[event].insert(handler);
  req.answer->resolve(handler);
}
// An event or id that was never registered still resolves with null, so unlistening twice is no
// error.
void event_unlisten(AppState&, WindowState& caller, const InvokeRequest& req) {
  std::string event;
  std::uint64_t handler = 0;
  if (!read_event(req, event) || !read_handler(req, handler)) return;
  if (auto it = caller.listened.find(event); it != caller.listened.end()) {
    it->second.erase(handler);
    // Drops the event's entry with its last handler, so unlistening leaves no empty set behind.
    if (it->second.empty()) caller.listened.erase(it);
  }
  req.answer->resolve(nullptr);
}
// Emits to the window labelled `target`, or to every window when it is empty.
void emit(WindowState& caller, const InvokeRequest& req, const std::string& target,
          const std::string& event) {
  // Stays JSON null unless the arguments hold a payload key. JSON.stringify omits undefined
  // values, so emitting without a payload from the page ends up here as null.
  nlohmann::json payload;
  if (const auto* obj = std::get_if<nlohmann::json>(&req.payload); obj && obj->is_object())
    if (auto it = obj->find("payload"); it != obj->end()) payload = *it;
  // emit_event_to takes shared ownership of the application state, which the window holds only
  // weakly. If the state is gone, nothing is emitted or answered.
  std::shared_ptr<AppState> shared = caller.app.lock();
  if (!shared) return;
  Status s = detail::emit_event_to(shared, target, event, payload);
  if (s) req.answer->resolve(nullptr);
  else req.answer->reject(s.error().message);
}
void event_emit(AppState&, WindowState& caller, const InvokeRequest& req) {
  std::string event;
  if (read_event(req, event)) emit(caller, req, "", event);
}
// An empty target string is passed on as it is, and so means every window, just as in event_emit.
void event_emit_to(AppState&, WindowState& caller, const InvokeRequest& req) {
  std::string event, target;
  if (!read_event(req, event) ||
      !take(read_command_arg(req.command, "target", req.payload), *req.answer, target)) {
    return;
  }
  emit(caller, req, target, event);
}

// The window a query is about: the caller, or the one named by `label`. None after answering
// the argument error or "window not found"; `held` keeps a named window alive for the query.
WindowState* query_target(AppState& app, WindowState& caller, const InvokeRequest& req,
                          std::shared_ptr<WindowState>& held) {
  AnswerChannel& answer = *req.answer;
  std::optional<std::string> label;
  if (!take(read_optional_text_arg(req.command, "label", req.payload), answer, label)) {
    return nullptr;
  }
  WindowState* w = &caller;
  // A label equal to the caller's own needs no lookup; only another label goes through the window
  // list, and the result may be null.
  if (label && *label != caller.label) {
    held = app.windows.find(*label);
    w = held.get();
  }
  // One check covers an unknown label, a window not yet created, one already gone and one without
  // a GTK window. The query functions below use w.window unchecked and depend on it.
  if (!w || !w->created || w->gone || !w->window) {
    answer.reject("window not found: " + label.value_or(caller.label));
    return nullptr;
  }
  return w;
}

// Window queries, in physical pixels like the window system reports them.
int scale_of(WindowState& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }
// Null until the GTK widget is realized, so callers test it before use.
GdkWindow* gdk_of(WindowState& w) { return gtk_widget_get_window(GTK_WIDGET(w.window)); }
// The extents include the window manager's frame, where there is one. Without a GDK window the
// rectangle stays all zero.
GdkRectangle frame_of(WindowState& w) {
  GdkRectangle r{0, 0, 0, 0};
  if (GdkWindow* gdk = gdk_of(w)) gdk_window_get_frame_extents(gdk, &r);
  return r;
}

nlohmann::json inner_size(WindowState& w) {
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  return size_json(width, height, scale_of(w));
}
// Before the window is mapped there is no frame to measure, so the answer falls back to the size
// inner_size gives instead of a zero rectangle.
nlohmann::json outer_size(WindowState& w) {
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  if (gdk_of(w) && gtk_widget_get_mapped(GTK_WIDGET(w.window))) {
    GdkRectangle r = frame_of(w);
    width = r.width;
    height = r.height;
  }
  return size_json(width, height, scale_of(w));
}
// The origin is that of the window's own area on the screen, while outer_position takes the corner
// of the frame around it. Both give 0, 0 without a GDK window.
nlohmann::json inner_position(WindowState& w) {
  int x = 0, y = 0;
  if (GdkWindow* gdk = gdk_of(w)) gdk_window_get_origin(gdk, &x, &y);
  return position_json(x, y, scale_of(w));
}
nlohmann::json outer_position(WindowState& w) {
  GdkRectangle r = frame_of(w);
  return position_json(r.x, r.y, scale_of(w));
}
// The cast makes the JSON value a floating point number, 2.0 rather than 2.
nlohmann::json scale_factor(WindowState& w) { return static_cast<double>(scale_of(w)); }
// A gboolean is an int, so without the cast the page would receive 1 instead of true. The same
// holds for the other casts to bool below.
nlohmann::json is_visible(WindowState& w) {
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window)));
}
// Tests one bit of the state kept in WindowState instead of asking GDK. With the maximized (4) and
// focused (128) bits set the state is 132: 132 & 4 is nonzero, so maximized is true, and 132 & 2
// is zero, so minimized is false.
template <GdkWindowState flag>
nlohmann::json has_state(WindowState& w) {
  return (w.gdk_state & flag) != 0;
}
nlohmann::json is_focused(WindowState& w) { return static_cast<bool>(gtk_window_is_active(w.window)); }
nlohmann::json is_decorated(WindowState& w) {
  return static_cast<bool>(gtk_window_get_decorated(w.window));
}
nlohmann::json is_resizable(WindowState& w) {
  return static_cast<bool>(gtk_window_get_resizable(w.window));
}
nlohmann::json title(WindowState& w) {
  // GTK returns null for a window with no title, and a JSON string cannot be built from a null
  // pointer.
  const char* title = gtk_window_get_title(w.window);
  return title ? title : "";
}

// Adapts a plain query function to the signature Route needs. A null target means query_target has
// already rejected the request, so nothing more is sent.
template <nlohmann::json (*query)(WindowState&)>
void window_query(AppState& app, WindowState& caller, const InvokeRequest& req) {
  std::shared_ptr<WindowState> held;
  if (WindowState* w = query_target(app, caller, req, held)) req.answer->resolve(query(*w));
}

void window_list(AppState& app, WindowState&, const InvokeRequest& req) {
  // Created explicitly as an array, so that with no window to list the page gets [] and not null.
  nlohmann::json labels = nlohmann::json::array();
  for (const auto& w : app.windows.list())
    if (w->created && !w->gone) labels.push_back(w->label);
  req.answer->resolve(labels);
}

// The application's information.
template <std::string ShellConfig::*field>
void app_info(AppState& app, WindowState&, const InvokeRequest& req) {
  req.answer->resolve(app.config.*field);
}
void shell_version(AppState&, WindowState&, const InvokeRequest& req) {
  req.answer->resolve(kShellVersion);
}

// `run` returns nothing: each handler answers through req.answer itself.
struct Route {
  std::string_view name;
  void (*run)(AppState& app, WindowState& caller, const InvokeRequest& req);
};

// The single table behind both lookup and the published name list. Lookup takes the first match,
// so names must be unique, and an entry must start with shell: or select_route will not reach it.
constexpr std::array ROUTES = {
    Route{"shell:app.name", app_info<&ShellConfig::product_name>},
    Route{"shell:app.version", app_info<&ShellConfig::version>},
    Route{"shell:app.identifier", app_info<&ShellConfig::identifier>},
    Route{"shell:app.shell_version", shell_version},
    Route{"shell:event.listen", event_listen},
    Route{"shell:event.unlisten", event_unlisten},
    Route{"shell:event.emit", event_emit},
    Route{"shell:event.emit_to", event_emit_to},
    Route{"shell:window.list", window_list},
    Route{"shell:window.inner_size", window_query<inner_size>},
    Route{"shell:window.outer_size", window_query<outer_size>},
    Route{"shell:window.inner_position", window_query<inner_position>},
    Route{"shell:window.outer_position", window_query<outer_position>},
    Route{"shell:window.scale_factor", window_query<scale_factor>},
    Route{"shell:window.is_visible", window_query<is_visible>},
    Route{"shell:window.is_maximized", window_query<has_state<GDK_WINDOW_STATE_MAXIMIZED>>},
    Route{"shell:window.is_minimized", window_query<has_state<GDK_WINDOW_STATE_ICONIFIED>>},
    Route{"shell:window.is_fullscreen", window_query<has_state<GDK_WINDOW_STATE_FULLSCREEN>>},
    Route{"shell:window.is_focused", window_query<is_focused>},
    Route{"shell:window.is_decorated", window_query<is_decorated>},
    Route{"shell:window.is_resizable", window_query<is_resizable>},
    Route{"shell:window.title", window_query<title>},
};

// The prefix test spares other commands the scan. A name shorter than six characters simply
// compares unequal, since substr clips its length. The returned pointer refers to the static table
// and stays valid.
const Route* select_route(std::string_view name) {
  if (name.substr(0, 6) != "shell:") return nullptr;
  for (const Route& r : ROUTES)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace

// Filled on the first call and then shared, in table order. The views point at string literals, so
// they never dangle.
const std::vector<std::string_view>& builtin_command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const Route& r : ROUTES) v.push_back(r.name);
    return v;
  }();
  return names;
}

namespace detail {

bool is_builtin_command(std::string_view command) { return select_route(command) != nullptr; }

// Looks the route up again rather than relying on an earlier is_builtin_command, so an unknown
// name such as shell:foo is rejected with "Command shell:foo not found".
void run_builtin_command(AppState& app, WindowState& caller, const InvokeRequest& req) {
  if (const Route* route = select_route(req.command)) return route->run(app, caller, req);
  req.answer->reject("Command " + req.command + " not found");
}

}  // namespace detail
}  // namespace webshell
