// What the shell keeps for one web-view window. The GTK and WebKit members are touched only on
// the UI thread; `label`, `created` and `gone` may be read anywhere.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "rate_limit.h"
#include "webshell/shell.h"
#include "webshell/url/url.h"

namespace webshell {

class WindowState {
 public:
  explicit WindowState(std::string label_, std::weak_ptr<AppState> app_ = {})
      : label(std::move(label_)), app(std::move(app_)) {}

  const std::string label;
  const std::weak_ptr<AppState> app;
  std::atomic<bool> created{false};  // the window and its web view exist
  std::atomic<bool> gone{false};  // destroyed, or its creation failed

  // UI thread only.
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  // While a hidden window has never been shown, its web view lives here, so its page renders
  // (and animation frames run) as in a visible window.
  GtkWidget* offscreen = nullptr;
  GdkWindowState gdk_state = static_cast<GdkWindowState>(0);
  // The last inner size asked for, in pixels: a window that is still leaving the maximised or
  // full-screen state reports its old size until the window manager has answered.
  int requested_width = 0, requested_height = 0;
  // Events the current document listens for: event name -> handler ids. Cleared on each new
  // document, so an event never reaches a page that did not ask for it.
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listened;
  // The web view's address, parsed once per change for the access check.
  std::string parsed_uri_text;
  std::optional<url::Url> parsed_uri;
  // What the window loads after its web process has ended, and how often it still may.
  std::string reload_uri;
  detail::RecentLimit reloads{3, std::chrono::minutes(1)};
  // File drag and drop, when the shell's handler is on.
  bool drop_handler = false;
  bool drag_inside = false;
  bool drag_dropping = false;
  int drag_x = 0, drag_y = 0;
  int drag_requests = 0;  // data requests of ours not answered yet
  guint drag_leave_source = 0;
};

}  // namespace webshell
