// The web-view application shell: windows with one web view each, a registry by label,
// initialization scripts, the private app scheme, the page bridge and events.
//
// Threads: every GTK/WebKit call happens on the UI thread. Every operation here may be called
// from any thread; off the UI thread it is posted to the UI loop and the result only says
// whether the request was handed over (it fails once the loop has ended). On the UI thread it
// runs at once, except close, which is always posted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/access.h"
#include "webshell/expected.h"

typedef struct _WebKitWebView WebKitWebView;

namespace webshell {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Everything the window builder takes. Defaults are the shell's defaults.
struct WindowDescription {
  std::string label;
  // An absolute address, or a path served by the app scheme ("index.html").
  std::string page;
  bool page_is_external = false;
  // An absolute address to load when the page's web process has ended; empty: `page` again.
  std::string reload_page;
  std::string title = "webshell";
  std::optional<LogicalSize> inner_size;  // none: 800 x 600
  std::optional<LogicalSize> min_inner_size;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;  // kept out of the task bar and the pager
  bool centered = false;
  bool visible = true;
  bool maximized = false;
  bool focus = true;
  std::optional<Rgba> window_background;
  std::optional<Rgba> webview_background;
  // On: files dragged onto the web view become the page events "webshell://drag-enter" and
  // "webshell://drag-drop" ({paths, position: {x, y}}), "webshell://drag-over" ({position}) and
  // "webshell://drag-leave" (null), instead of HTML drag and drop. Off: the page gets the drag.
  bool drag_drop_handler = true;
  std::vector<std::string> init_scripts;  // top frame, document start, after the bridge's own
};

class AppState;  // internal
class WindowState;  // internal

// A handle of one web-view window. Copyable; stays valid after the window is gone (operations
// then fail with an error value).
class Window {
 public:
  Window() = default;
  explicit Window(std::shared_ptr<WindowState> s) : s_(std::move(s)) {}
  const std::string& label() const;
  bool valid() const { return s_ != nullptr; }
  std::shared_ptr<WindowState> state() const { return s_; }

 private:
  std::shared_ptr<WindowState> s_;
};

// A handle of the application.
class App {
 public:
  App() = default;
  explicit App(std::shared_ptr<AppState> s) : s_(std::move(s)) {}
  std::shared_ptr<AppState> state() const { return s_; }

 private:
  std::shared_ptr<AppState> s_;
};

// --- windows ---------------------------------------------------------------------------------
WindowDescription new_window_description(std::string label, std::string page, bool page_is_external);
void add_init_script(WindowDescription& description, std::string script);
// Registers the label (a taken label fails) and creates the window: at once on the UI thread,
// otherwise posted (the handle is returned before the window exists).
Expected<Window> build_window(const App& app, WindowDescription description);
std::optional<Window> find_webview_window(const App& app, std::string_view label);

Status show_window(const Window& w);
Status focus_window(const Window& w);
Status close_window(const Window& w);
Status set_window_fullscreen(const Window& w, bool on);
Status unmaximize_window(const Window& w);
Status maximize_window(const Window& w);
Status set_window_decorations(const Window& w, bool on);
Status set_window_size(const Window& w, LogicalSize size);
Status center_window(const Window& w);

// The web view's current address, parsed form as text. Waits for the UI thread when called
// elsewhere.
Expected<std::string> current_url(const Window& w);
// Runs the action with the platform web view on the UI thread (at once when already there).
Status run_with_webview(const Window& w, std::function<void(WebKitWebView*)> action);
// The same without the web view: the action runs on the UI thread while the window exists.
Status run_in_window(const Window& w, std::function<void()> action);
// Clears all browsing data of the web view's data store. then, when given, runs on the UI thread
// once the clear has finished, whether or not it succeeded.
Status clear_browsing_data(const Window& w, std::function<void()> then = {});
Status navigate_webview(const Window& w, std::string address);
Status reload_webview(const Window& w);
// Turns on WebRTC and media streams (camera and microphone, as permission requests allow).
Status enable_media_capture(const Window& w);
// Runs the handler on the UI thread each time the window gains the keyboard focus. The window,
// not its web view: one made hidden gets its view when it is first shown.
Status on_window_focus(const Window& w, std::function<void()> handler);

// --- permission requests ---------------------------------------------------------------------
enum class PermissionKind { geolocation, user_media, other };

// A page's request for a permission (location, camera, notifications...). Answered once, with
// allow() or deny(); a request dropped unanswered is denied. It may be answered or dropped on
// any thread: the answer reaches the web engine on the UI thread.
class PermissionRequest {
 public:
  struct Impl;  // internal
  explicit PermissionRequest(std::unique_ptr<Impl> impl);
  PermissionRequest(PermissionRequest&&) noexcept;
  PermissionRequest& operator=(PermissionRequest&&) noexcept;
  ~PermissionRequest();

  PermissionKind kind() const;
  // The address of the window's top-level page when the request came ("" when it has none),
  // whichever frame asked.
  const std::string& page() const;
  void allow();
  void deny();

 private:
  std::unique_ptr<Impl> impl_;
};
using PermissionHandler = std::function<void(PermissionRequest)>;
// Hands every permission request of the window's pages to the handler, on the UI thread.
Status set_permission_handler(const Window& w, PermissionHandler handler);

// --- application ------------------------------------------------------------------------------
App get_app_handle(const Window& w);
// Ends the event loop with this status.
Status request_exit(const App& app, int code);
// Delivers to every web view whose current document listens for the event.
// Event names are letters, digits, "-", "/", ":" and "_". Called off the UI thread, the result
// says whether the delivery was handed over.
Status emit_event(const App& app, std::string_view event, const nlohmann::json& payload);
// The same with the payload as JSON text, delivered as written (keeps its key order); it must
// be exactly one JSON value.
Status emit_event_text(const App& app, std::string_view event, std::string payload_json);

// Managed state by type: the first value registered for a type stays.
void manage_state_erased(const App& app, std::type_index type, std::shared_ptr<void> value);
std::shared_ptr<void> get_managed_state_erased(const App& app, std::type_index type);
template <class T>
void manage_state(const App& app, std::shared_ptr<T> value) {
  manage_state_erased(app, typeid(T), std::static_pointer_cast<void>(std::move(value)));
}
template <class T>
std::shared_ptr<T> get_managed_state(const App& app) {
  return std::static_pointer_cast<T>(get_managed_state_erased(app, typeid(T)));
}

// --- page bridge -----------------------------------------------------------------------------
// In the top frame of every document, before the initialization scripts:
//   window.__WEBSHELL_INTERNALS__.invoke(name, args)   (also listen, unlisten, emit, emitTo)
//   window.__WEBSHELL__.core.invoke(name, args)         (when ShellConfig::global_api)
//   window.__WEBSHELL__.event.listen(event, handler)    -> promise of an unlisten function;
//     the handler gets {event, id, payload}
// invoke gives a promise resolved with the JSON result or rejected with the error text. An
// ArrayBuffer or typed array as `args` travels as raw bytes. Sub-frames get no bridge.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// One-shot answer to a page's promise. Consumed atomically: the first answer wins, later
// ones are dropped. Delivered on the UI thread whichever thread answers.
class AnswerChannel {
 public:
  virtual ~AnswerChannel() = default;
  // false when the channel was consumed already.
  virtual bool resolve(const nlohmann::json& result) = 0;
  virtual bool reject(std::string_view error) = 0;
};

struct InvokeRequest {
  std::string command;
  Payload payload;
  Window webview;  // the window that holds the calling web view
  // The calling document's address as the access check judged it, at dispatch. Decisions about
  // the caller rest on this, never on what the web view shows later.
  std::string page;
  std::shared_ptr<AnswerChannel> answer;
  const CommandGrant* grant = nullptr;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Returns true when the name is the application's; false means "Command {} not found".
using InvokeHandler = std::function<bool(InvokeRequest)>;
using SetupHook = std::function<Status(const App&)>;

// --- building and running --------------------------------------------------------------------
struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  bool identifier_as_application_id = false;
  bool global_api = true;  // the public API object in every page
  // The largest call body (raw bytes, or a large call's text) that the shell reads; a larger
  // one is answered an error and never dispatched.
  std::size_t max_call_bytes = std::size_t{256} << 20;
};

// One answer of the private app scheme.
struct AssetResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
};
// Answers an app-scheme request, given the request's full address; none means not found.
using AssetServer = std::function<std::optional<AssetResponse>(std::string_view uri)>;

// The built-in commands this shell offers to pages (application information, events, window
// queries), for the program's capability to grant.
const std::vector<std::string_view>& builtin_command_names();

struct ShellBuilder {
  ShellConfig config;
  AssetServer assets;
  std::shared_ptr<const AccessControl> access;
  std::vector<std::uint8_t> default_icon_rgba;  // 32 x 32, RGBA, not premultiplied
  int default_icon_size = 32;
  std::string extra_ca_file;  // PEM trusted in addition to the system's; empty: none
  InvokeHandler invoke_handler;
  SetupHook setup;
};

// Builds the shell and runs its event loop; returns the loop's exit status. Failures to build
// are fatal (report, then abort).
int run_shell(ShellBuilder builder);

// The fatal-error convention: the report on standard error, then abort.
[[noreturn]] void fatal(std::string_view report);
// Ends the process with this status once standard output and error are flushed, without exit
// handlers or static destructors: detached workers may still be running and reading statics.
[[noreturn]] void exit_process(int status);
// Writes the text to standard error as one write.
// A line feed is added when the text does not end with one.
void print_stderr(std::string_view text);

}  // namespace webshell
