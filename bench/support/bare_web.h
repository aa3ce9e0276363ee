// What every bare contender runs on, so that its web-context setup cannot drift from the
// program's or from the other benchmarks': a website data manager of its own (data and cache in
// separate folders, as the program keeps them) and, for pages that talk to native code, the
// private "bench-ipc" scheme registered secure and CORS-enabled.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace bench {

// A web context whose data and cache live under `folder`; with `on_request`, the "bench-ipc"
// scheme goes to it.
inline WebKitWebContext* bare_web_context(const std::string& folder,
                                          WebKitURISchemeRequestCallback on_request = nullptr) {
  const std::string data = folder + "/data", cache = folder + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (on_request) {
    webkit_web_context_register_uri_scheme(context, "bench-ipc", on_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench-ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench-ipc");
  }
  return context;
}

// A 400 x 300 window holding a web view on `context` whose pages post to the "bench" script
// message handler with reply, answered by `on_message`. Gives the view.
inline WebKitWebView* bare_message_view(WebKitWebContext* context, GCallback on_message) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench", on_message, nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), view);
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace bench
