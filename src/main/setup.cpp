#include "main/setup.h"

#include <pthread.h>

#include <functional>
#include <memory>

#include "main/language.h"
#include "main/permission_policy.h"
#include "main/script_literal.h"
#include "main/splash.h"
#include "page_scripts/desktop_bridge.h"
#include "signin/signed_out_watch.h"
#include "signin/startup_handoff.h"
#include "torvan/downloads.h"
#include "velto/signin/switch.h"
#include "webshell/url/url.h"

namespace velto {
namespace {

bool begins_with_http(const std::string& address) {
  // Byte for byte: a scheme written with a capital letter does not count.
  return address.size() >= 4 && address.compare(0, 4, "http") == 0;
}

// A plain detached thread with a 2 MiB stack; failing to start one is fatal.
void start_plain_thread(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2u * 1024 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* boxed = new std::function<void()>(std::move(body));
  pthread_t tid;
  int rc = pthread_create(
      &tid, &attr,
      [](void* p) -> void* {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
        (*f)();
        return nullptr;
      },
      boxed);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete boxed;
    webshell::fatal("failed to spawn thread");
  }
}

}  // namespace

std::string splash_init_script(const std::string& boot_language) {
  return "window.__VT_LANG=" + quote_literal(boot_language) + ";";
}

std::string main_init_script(const std::string& start_address, const std::string& boot_language) {
  std::string s = "window.__VT_PANEL_URL=" + quote_literal(start_address) + ";\n";
  s += "window.__VT_BOOT_LANG=" + quote_literal(boot_language) + ";\n";
  s += desktop_bridge_script();
  return s;
}

webshell::WindowDescription splash_window_description(const std::string& title,
                                                      const std::string& boot_language) {
  auto d = webshell::new_window_description("splash", "splash.html", false);
  d.title = title;
  d.inner_size = webshell::LogicalSize{640, 400};
  d.resizable = false;
  d.decorations = false;
  d.always_on_top = true;
  d.skip_taskbar = true;
  d.centered = true;
  d.visible = true;
  d.maximized = false;
  d.focus = true;
  d.window_background = webshell::Rgba{0, 0, 0, 255};
  d.webview_background = webshell::Rgba{0, 0, 0, 255};
  d.drag_drop_handler = true;
  webshell::add_init_script(d, splash_init_script(boot_language));
  return d;
}

webshell::WindowDescription main_window_description(const std::string& title,
                                                    const std::string& page_address,
                                                    const std::string& start_address,
                                                    const std::string& boot_language) {
  const bool external = begins_with_http(page_address);
  auto d = webshell::new_window_description("main", external ? page_address : "index.html", external);
  d.title = title;
  d.inner_size = webshell::LogicalSize{1280, 800};
  d.min_inner_size = webshell::LogicalSize{480, 360};
  d.resizable = true;
  d.decorations = true;
  d.visible = false;
  d.maximized = true;
  d.focus = true;
  d.drag_drop_handler = false;
  // A hand-off ticket is good for one load: after its web process has died the window starts
  // again from the start address, which is what the page's own global names.
  if (external && page_address != start_address) {
    if (auto start = webshell::url::parse_url(start_address)) d.reload_page = start->href();
  }
  webshell::add_init_script(d, main_init_script(start_address, boot_language));
  return d;
}

webshell::Status app_setup(SetupCaptures captures, const webshell::App& app) {
  // The download slots, before any command can look for them.
  webshell::manage_state(app, std::make_shared<UpdateSlot>());
  webshell::manage_state(app, std::make_shared<TorvanSlot>());

  // The shared sign-in may turn the start address into a hand-off address.
  const std::string page_address = signin::start_shared_session(captures.start_address);

  // An external first page must parse; anything else opens the placeholder page.
  if (begins_with_http(page_address) && !webshell::url::parse_url(page_address)) {
    webshell::fatal("invalid start address: the address does not parse as a URL");
  }

  // The boot language, handed to both windows' pages.
  const std::string boot_language = detect_boot_language();

  // The splash; one that fails to build is left out.
  (void)webshell::build_window(app, splash_window_description(captures.title, boot_language));

  // The main window, hidden and maximised; the watchdog shows it.
  auto main = webshell::build_window(
      app, main_window_description(captures.title, page_address, captures.start_address, boot_language));
  if (!main) return main.error();

  // WebRTC and media streams in the main window.
  (void)webshell::enable_media_capture(*main);

  // The permission policy follows the start address, never the hand-off address.
  if (begins_with_http(captures.start_address)) {
    PermissionHost host;
    if (auto parsed = webshell::url::parse_url(captures.start_address)) {
      host.host = webshell::url::url_host(*parsed);
    }
    install_permission_handler(std::move(host), *main);
  }

  // With the shared sign-in on, the main window reacts to a sign-out elsewhere.
  if (signin::shared_signin_enabled()) {
    signin::register_signed_out_watch(*main, captures.start_address);
  }

  // The watchdog: shows the main window and closes the splash once the page is ready, or
  // when the wait gives up.
  SplashWatch watch{*main, app};
  start_plain_thread([watch] { splash_watchdog(watch); });
  return {};
}

}  // namespace velto
