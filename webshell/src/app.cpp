// The application: GTK and the web context, the setup hook, the event loop and its end, the
// fatal-error convention and the managed state.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell_internal.h"
#include "ui_loop.h"

namespace webshell {

using detail::on_ui_thread;
using detail::post_to_ui;

namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or broken stream: nothing more to do
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void fatal_build(std::string_view description) {
  fatal("error while running velto desktop shell: " + std::string(description));
}

std::string folder_name(const std::string& identifier) {
  std::string name = identifier.empty() ? std::string("webshell") : identifier;
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name;
}

detail::GObjectPtr<WebKitWebContext> make_web_context(const ShellConfig& config) {
  const std::string name = folder_name(config.identifier);
  detail::GCharPtr data(g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr));
  detail::GCharPtr cache(g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr));
  detail::GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  if (!manager) return nullptr;
  return detail::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
}

void set_default_icon(std::vector<std::uint8_t> pixels, int size) {
  if (size <= 0 || pixels.size() != static_cast<std::size_t>(size) * size * 4) return;
  detail::GBytesPtr bytes = detail::take_bytes(std::move(pixels));
  detail::GObjectPtr<GdkPixbuf> icon(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4));
  gtk_window_set_default_icon(icon.get());
}

struct Startup {
  std::shared_ptr<AppState> app;
  SetupHook setup;
  bool ran = false;
};

void on_activate(Startup& start) {
  if (start.ran) return;
  start.ran = true;
  if (!start.setup) return;
  Status s = start.setup(App(start.app));
  if (!s) fatal("Failed to setup app: error encountered during setup hook: " + s.error().message);
}

}  // namespace

int run_shell(ShellBuilder builder) {
  if (!gtk_init_check(nullptr, nullptr)) fatal("Failed to initialize gtk backend!");
  std::optional<detail::InvokeKey> key = detail::InvokeKey::generate();
  if (!key) fatal_build("cannot read the system's random source");

  Startup start;
  start.setup = std::move(builder.setup);
  std::vector<std::uint8_t> icon = std::move(builder.default_icon_rgba);
  const int icon_size = builder.default_icon_size;
  const std::string extra_ca = std::move(builder.extra_ca_file);
  auto app = std::make_shared<AppState>(std::move(builder), *key);
  start.app = app;

  app->web_context = make_web_context(app->config);
  if (!app->web_context) fatal_build("cannot create the web context");
  detail::setup_bridge(*app);
  if (!extra_ca.empty()) {
    if (Status loaded = app->tls.load(extra_ca); !loaded) fatal_build(loaded.error().message);
    app->tls.allow_named_hosts(app->web_context.get());
  }
  set_default_icon(std::move(icon), icon_size);

  const bool with_id = app->config.identifier_as_application_id && !app->config.identifier.empty();
  if (with_id && !g_application_id_is_valid(app->config.identifier.c_str()))
    fatal_build("invalid application id `" + app->config.identifier + "`");
  app->gtk_app = detail::adopt(
      gtk_application_new(with_id ? app->config.identifier.c_str() : nullptr,
                          with_id ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
  detail::connect(app->gtk_app.get(), "activate", [&start](GApplication*) { on_activate(start); });

  detail::ui_loop_start();
  const int status = g_application_run(G_APPLICATION(app->gtk_app.get()), 0, nullptr);
  detail::ui_loop_stop();

  for (const auto& w : app->windows.list())
    if (w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
  // Released here, on the UI thread, whoever holds the last handle of the application.
  app->gtk_app.reset();
  app->bridge_script.reset();
  app->web_context.reset();
  return app->exit_requested ? app->exit_code.load() : status;
}

Status request_exit(const App& app, int code) {
  std::shared_ptr<AppState> a = app.state();
  if (!a) return Error{"invalid application handle"};
  auto quit = [a, code] {
    a->exit_code = code;
    a->exit_requested = true;
    if (a->gtk_app) g_application_quit(G_APPLICATION(a->gtk_app.get()));
  };
  if (on_ui_thread() && a->gtk_app) {
    quit();
    return {};
  }
  if (!post_to_ui(quit)) return Error{"the event loop has ended"};
  return {};
}

App get_app_handle(const Window& w) {
  std::shared_ptr<WindowState> s = w.state();
  return App(s ? s->app.lock() : nullptr);
}

void manage_state_erased(const App& app, std::type_index type, std::shared_ptr<void> value) {
  std::shared_ptr<AppState> a = app.state();
  if (!a) return;
  std::lock_guard lock(a->managed_mu);
  a->managed.try_emplace(type, std::move(value));
}

std::shared_ptr<void> get_managed_state_erased(const App& app, std::type_index type) {
  std::shared_ptr<AppState> a = app.state();
  if (!a) return nullptr;
  std::lock_guard lock(a->managed_mu);
  auto it = a->managed.find(type);
  return it == a->managed.end() ? nullptr : it->second;
}

[[noreturn]] void fatal(std::string_view report) {
  std::string line(report);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  write_all(STDERR_FILENO, line);
  std::abort();
}

[[noreturn]] void exit_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void print_stderr(std::string_view text) {
  if (!text.empty() && text.back() == '\n') return write_all(STDERR_FILENO, text);
  std::string line(text);
  line.push_back('\n');
  write_all(STDERR_FILENO, line);
}

}  // namespace webshell
