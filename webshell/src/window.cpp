// Windows with one web view each: building, the label registry, window operations from any
// thread, and the web view's address.
#include <cmath>
#include <future>

#include "shell_internal.h"
#include "ui_loop.h"
#include "webshell/shell.h"

namespace webshell {

using detail::connect;
using detail::GObjectPtr;
using detail::on_ui_thread;
using detail::post_to_ui;

namespace {

const char* const kStateKey = "webshell-window";

Error loop_ended() { return Error{"the event loop has ended"}; }
Error window_closed(const WindowState& w) { return Error{"window `" + w.label + "` is closed"}; }
Error bad_handle() { return Error{"invalid window handle"}; }

void delete_state_ref(gpointer p) { delete static_cast<std::shared_ptr<WindowState>*>(p); }

// Runs the operation on the UI thread: at once when already there and the window exists, else
// posted behind everything queued before it (its creation included).
template <class F>
Status on_window(const Window& w, F op, bool always_post = false) {
  std::shared_ptr<WindowState> s = w.state();
  if (!s) return bad_handle();
  if (s->gone) return window_closed(*s);
  if (!always_post && on_ui_thread() && s->created) {
    op(*s);
    return {};
  }
  if (!post_to_ui([s, op = std::move(op)]() mutable {
        if (s->created && !s->gone) op(*s);
      }))
    return loop_ended();
  return {};
}

int to_pixels(double v) { return static_cast<int>(std::lround(std::max(1.0, v))); }

std::string page_address(const WindowDescription& d) {
  if (d.page_is_external) return d.page;
  std::string_view p = d.page;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return "app://localhost/" + std::string(p);
}

void apply_background(GtkWidget* widget, const Rgba& c) {
  char css[160];
  std::snprintf(css, sizeof css, "* { background-color: rgba(%u,%u,%u,%.4f); background-image: none; }",
                c.r, c.g, c.b, c.a / 255.0);
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GdkRGBA to_gdk(const Rgba& c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// Moves the window to the centre of the work area of its monitor (the primary one before it
// is on screen).
void center_now(WindowState& s) {
  GtkWindow* win = s.window;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
  GdkWindow* gdk_win = gtk_widget_get_window(GTK_WIDGET(win));
  GdkMonitor* monitor = gdk_win ? gdk_display_get_monitor_at_window(display, gdk_win)
                                : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int w = 0, h = 0;
  gtk_window_get_size(win, &w, &h);
  const int inner_w = w, inner_h = h;
  if (gdk_win && gtk_widget_get_mapped(GTK_WIDGET(win))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_win, &frame);
    w = frame.width;
    h = frame.height;
  }
  // Right after leaving the maximised or full-screen state the window still has its old size;
  // centre what it is about to be: the size asked for plus its frame.
  if (s.requested_width > 0 && s.requested_height > 0) {
    w = s.requested_width + (w - inner_w);
    h = s.requested_height + (h - inner_h);
    s.requested_width = s.requested_height = 0;
  }
  gtk_window_move(win, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

// Moves the web view of a window that was created hidden into the window itself.
void adopt_offscreen_view(WindowState& s) {
  if (!s.offscreen) return;
  const GObjectPtr<GtkWidget> view = detail::retain(GTK_WIDGET(s.webview));
  gtk_container_remove(GTK_CONTAINER(s.offscreen), view.get());
  gtk_container_add(GTK_CONTAINER(s.window), view.get());
  gtk_widget_destroy(s.offscreen);
  s.offscreen = nullptr;
}

void show_now(WindowState& s) {
  adopt_offscreen_view(s);
  gtk_widget_show(GTK_WIDGET(s.window));
}

void on_destroy(WindowState& s) {
  s.gone = true;
  if (s.offscreen) gtk_widget_destroy(s.offscreen);
  s.offscreen = nullptr;
  if (s.drag_leave_source) g_source_remove(s.drag_leave_source);
  s.drag_leave_source = 0;
  s.window = nullptr;
  s.webview = nullptr;
  s.listened.clear();
  if (auto app = s.app.lock()) app->windows.erase(s);
}

gboolean on_tls_error(WindowState& s, WebKitWebView* view, gchar* failing_uri, GTlsCertificate* cert) {
  auto app = s.app.lock();
  if (!app || app->tls.empty()) return FALSE;
  const detail::Owned<GUri, g_uri_unref> uri(g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr));
  if (!uri) return FALSE;
  const std::string host = g_uri_get_host(uri.get()) ? g_uri_get_host(uri.get()) : "";
  const int port = g_uri_get_port(uri.get());
  if (host.empty() || !app->tls.trusts(cert, host, port) || !app->tls.note_allowed(host)) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(app->web_context.get(), cert, host.c_str());
  webkit_web_view_load_uri(view, failing_uri);
  return TRUE;
}

const char* termination_cause(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended by the program";
  }
  return "ended";
}

// A dead web process leaves its last frame on screen and the page unable to answer: load the
// window's page again, unless it keeps dying.
void on_web_process_terminated(WindowState& s, WebKitWebView* view,
                               WebKitWebProcessTerminationReason reason) {
  const std::string what =
      "webshell: the web process of window `" + s.label + "` " + termination_cause(reason);
  // Ended on purpose by whoever asked for it: theirs to decide what follows.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    print_stderr(what + "; the window stays as it is\n");
    return;
  }
  if (!s.reloads.allow(detail::Clock::now())) {
    print_stderr(what + "; gave up after 3 reloads within a minute, the window stays as it is\n");
    return;
  }
  print_stderr(what + "; loading its page again\n");
  webkit_web_view_load_uri(view, s.reload_uri.c_str());
}

// Makes the window and its web view; UI thread.
void create_window(AppState& app, const std::shared_ptr<WindowState>& s, const WindowDescription& d) {
  if (s->gone) return;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  s->window = GTK_WINDOW(win);
  gtk_window_set_title(s->window, d.title.c_str());

  GObjectPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  webkit_user_content_manager_add_script(ucm.get(), app.bridge_script.get());
  for (const std::string& script : d.init_scripts) {
    const detail::UserScriptPtr us(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(ucm.get(), us.get());
  }
  detail::attach_bridge(s, ucm.get());
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                                            "user-content-manager", ucm.get(), nullptr));
  ucm.reset();
  s->webview = WEBKIT_WEB_VIEW(view);
  g_object_set_data_full(G_OBJECT(view), kStateKey, new std::shared_ptr<WindowState>(s),
                         delete_state_ref);
  const LogicalSize size = d.inner_size.value_or(LogicalSize{800, 600});
  if (d.visible) {
    gtk_container_add(GTK_CONTAINER(win), view);
  } else {
    // An unmapped web view counts as hidden to the engine, which then stops animation frames:
    // a hidden window's page would never finish rendering. Until the window is first shown,
    // its view renders in an offscreen window of the same size.
    s->offscreen = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(s->offscreen), to_pixels(size.width), to_pixels(size.height));
    gtk_container_add(GTK_CONTAINER(s->offscreen), view);
  }

  gtk_window_set_default_size(s->window, to_pixels(size.width), to_pixels(size.height));
  // A window that cannot be resized takes its size from its content.
  if (!d.resizable) gtk_widget_set_size_request(view, to_pixels(size.width), to_pixels(size.height));
  if (d.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = to_pixels(d.min_inner_size->width);
    geometry.min_height = to_pixels(d.min_inner_size->height);
    gtk_window_set_geometry_hints(s->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(s->window, d.resizable);
  gtk_window_set_decorated(s->window, d.decorations);
  gtk_window_set_keep_above(s->window, d.always_on_top);
  gtk_window_set_skip_taskbar_hint(s->window, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(s->window, d.skip_taskbar);
  // Maximising before the window is shown makes it come up maximised whenever it is shown.
  if (d.maximized) gtk_window_maximize(s->window);
  gtk_window_set_focus_on_map(s->window, d.focus);
  if (d.window_background) apply_background(win, *d.window_background);
  if (d.webview_background) {
    GdkRGBA c = to_gdk(*d.webview_background);
    webkit_web_view_set_background_color(s->webview, &c);
  }

  connect(win, "destroy", [s](GtkWidget*) { on_destroy(*s); });
  connect(win, "window-state-event", [s](GtkWidget*, GdkEventWindowState* event) -> gboolean {
    s->gdk_state = event->new_window_state;
    return FALSE;
  });
  connect(view, "load-changed", [s](WebKitWebView*, WebKitLoadEvent event) {
    // A new document starts with no listeners of its own.
    if (event == WEBKIT_LOAD_COMMITTED) s->listened.clear();
  });
  connect(view, "load-failed-with-tls-errors",
          [s](WebKitWebView* v, gchar* failing_uri, GTlsCertificate* cert, GTlsCertificateFlags) {
            return on_tls_error(*s, v, failing_uri, cert);
          });
  connect(view, "web-process-terminated",
          [s](WebKitWebView* v, WebKitWebProcessTerminationReason reason) {
            on_web_process_terminated(*s, v, reason);
          });
  s->drop_handler = d.drag_drop_handler;
  if (d.drag_drop_handler) detail::attach_file_drop(s);

  // Centred on the primary monitor (the toolkit's own centring follows the pointer).
  if (d.centered) center_now(*s);
  gtk_application_add_window(app.gtk_app.get(), s->window);
  gtk_widget_show(view);
  if (s->offscreen) gtk_widget_show(s->offscreen);
  s->reload_uri = d.reload_page.empty() ? page_address(d) : d.reload_page;
  webkit_web_view_load_uri(s->webview, page_address(d).c_str());
  s->created = true;
  if (d.visible) {
    show_now(*s);
    if (d.focus) {
      gtk_window_present(s->window);
      gtk_widget_grab_focus(view);
    }
  }
}

}  // namespace

const std::string& Window::label() const {
  static const std::string none;
  return s_ ? s_->label : none;
}

WindowDescription new_window_description(std::string label, std::string page, bool page_is_external) {
  WindowDescription d;
  d.label = std::move(label);
  d.page = std::move(page);
  d.page_is_external = page_is_external;
  return d;
}

void add_init_script(WindowDescription& description, std::string script) {
  description.init_scripts.push_back(std::move(script));
}

Expected<Window> build_window(const App& app, WindowDescription description) {
  std::shared_ptr<AppState> a = app.state();
  if (!a) return Error{"invalid application handle"};
  if (description.label.empty()) return Error{"a window needs a label"};
  auto s = std::make_shared<WindowState>(description.label, a);
  if (!a->windows.insert(s))
    return Error{"a window with the label `" + description.label + "` already exists"};
  if (on_ui_thread()) {
    if (!a->gtk_app) {
      a->windows.erase(*s);
      return loop_ended();
    }
    create_window(*a, s, description);
    return Window(s);
  }
  if (!post_to_ui([a, s, d = std::move(description)] { create_window(*a, s, d); })) {
    a->windows.erase(*s);
    return loop_ended();
  }
  return Window(s);
}

std::optional<Window> find_webview_window(const App& app, std::string_view label) {
  std::shared_ptr<AppState> a = app.state();
  if (!a) return std::nullopt;
  std::shared_ptr<WindowState> s = a->windows.find(label);
  if (!s || s->gone) return std::nullopt;
  return Window(std::move(s));
}

Status show_window(const Window& w) { return on_window(w, show_now); }

Status focus_window(const Window& w) {
  return on_window(w, [](WindowState& s) {
    if (gtk_widget_get_visible(GTK_WIDGET(s.window))) gtk_window_present(s.window);
    gtk_widget_grab_focus(GTK_WIDGET(s.webview));
  });
}

Status close_window(const Window& w) {
  // Always posted: a close from inside a signal of the window must not destroy it under the
  // caller's feet.
  return on_window(
      w,
      [](WindowState& s) {
        if (gtk_widget_get_realized(GTK_WIDGET(s.window))) {
          gtk_window_close(s.window);
          return;
        }
        // GTK ignores a close of a window that was never realised (hidden since it was built):
        // go the way of a user's close by hand, a delete event that nobody held back destroys it.
        const detail::Owned<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_DELETE));
        event->any.send_event = TRUE;
        gboolean held = FALSE;
        g_signal_emit_by_name(s.window, "delete-event", event.get(), &held);
        if (!held && s.window) gtk_widget_destroy(GTK_WIDGET(s.window));
      },
      true);
}

Status set_window_fullscreen(const Window& w, bool on) {
  return on_window(w, [on](WindowState& s) {
    if (on) gtk_window_fullscreen(s.window);
    else gtk_window_unfullscreen(s.window);
  });
}

Status unmaximize_window(const Window& w) {
  return on_window(w, [](WindowState& s) { gtk_window_unmaximize(s.window); });
}

Status maximize_window(const Window& w) {
  return on_window(w, [](WindowState& s) { gtk_window_maximize(s.window); });
}

Status set_window_decorations(const Window& w, bool on) {
  return on_window(w, [on](WindowState& s) { gtk_window_set_decorated(s.window, on); });
}

Status set_window_size(const Window& w, LogicalSize size) {
  if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) ||
      !std::isfinite(size.height))
    return Error{"invalid window size"};
  return on_window(w, [size](WindowState& s) {
    const int width = to_pixels(size.width), height = to_pixels(size.height);
    s.requested_width = width;
    s.requested_height = height;
    if (!gtk_window_get_resizable(s.window))
      gtk_widget_set_size_request(GTK_WIDGET(s.webview), width, height);
    gtk_window_resize(s.window, width, height);
  });
}

Status center_window(const Window& w) { return on_window(w, center_now); }

Expected<std::string> current_url(const Window& w) {
  std::shared_ptr<WindowState> s = w.state();
  if (!s) return bad_handle();
  auto read = [](WindowState& ws) -> Expected<std::string> {
    if (ws.gone || !ws.webview) return window_closed(ws);
    const url::Url* page = detail::current_page(ws);
    if (!page) return Error{"the address of window `" + ws.label + "` does not parse"};
    return page->href();
  };
  if (s->gone) return window_closed(*s);
  if (on_ui_thread()) {
    if (!s->created) return Error{"window `" + s->label + "` is not created yet"};
    return read(*s);
  }
  auto answer = std::make_shared<std::promise<Expected<std::string>>>();
  std::future<Expected<std::string>> result = answer->get_future();
  if (!post_to_ui([s, answer, read] { answer->set_value(read(*s)); })) return loop_ended();
  return result.get();
}

Status run_with_webview(const Window& w, std::function<void(WebKitWebView*)> action) {
  if (!action) return Error{"no action"};
  return on_window(w, [action = std::move(action)](WindowState& s) { action(s.webview); });
}

Status run_in_window(const Window& w, std::function<void()> action) {
  if (!action) return Error{"no action"};
  return on_window(w, [action = std::move(action)](WindowState&) { action(); });
}

Status clear_browsing_data(const Window& w, std::function<void()> then) {
  return on_window(w, [then = std::move(then)](WindowState& s) {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(s.webview);
    if (!then) {
      webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
      return;
    }
    auto done = [](GObject* source, GAsyncResult* result, gpointer p) {
      std::unique_ptr<std::function<void()>> next(static_cast<std::function<void()>*>(p));
      (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                     nullptr);
      (*next)();
    };
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, done,
                                      new std::function<void()>(then));
  });
}

Status reload_webview(const Window& w) {
  return on_window(w, [](WindowState& s) { webkit_web_view_reload(s.webview); });
}

Status enable_media_capture(const Window& w) {
  return on_window(w, [](WindowState& s) {
    WebKitSettings* settings = webkit_web_view_get_settings(s.webview);
    if (settings == nullptr) return;
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
  });
}

Status set_permission_handler(const Window& w, PermissionHandler handler) {
  if (!handler) return Error{"no handler"};
  return on_window(w, [handler = std::move(handler)](WindowState& s) {
    connect(s.webview, "permission-request",
            [handler](WebKitWebView* view, WebKitPermissionRequest* request) -> gboolean {
              // The top-level page is the one asking, whichever frame made the request.
              const char* page = webkit_web_view_get_uri(view);
              handler(detail::make_permission_request(request, page ? page : ""));
              return TRUE;
            });
  });
}

Status on_window_focus(const Window& w, std::function<void()> handler) {
  if (!handler) return Error{"no handler"};
  // On the window itself: a view that waits offscreen gets no focus, and it moves into this
  // window before the window is first shown.
  return on_window(w, [handler = std::move(handler)](WindowState& s) {
    connect(s.window, "focus-in-event", [handler](GtkWidget*, GdkEventFocus* event) -> gboolean {
      if (event && event->in) handler();
      return FALSE;
    });
  });
}

Status navigate_webview(const Window& w, std::string address) {
  std::optional<url::Url> parsed = url::parse_url(address);
  if (!parsed) return Error{"cannot navigate to an address that does not parse"};
  return on_window(w, [target = parsed->href()](WindowState& s) {
    webkit_web_view_load_uri(s.webview, target.c_str());
  });
}

namespace detail {

const url::Url* current_page(WindowState& w) {
  if (!w.webview) return nullptr;
  const char* uri = webkit_web_view_get_uri(w.webview);
  if (!uri) return nullptr;
  if (w.parsed_uri_text != uri) {
    w.parsed_uri_text = uri;
    w.parsed_uri = url::parse_url(w.parsed_uri_text);
  }
  return w.parsed_uri ? &*w.parsed_uri : nullptr;
}

}  // namespace detail
}  // namespace webshell
