// WebRTC, media streams and the permission policy of the main window's web view.
#pragma once

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace velto {

struct PermissionHost {
  std::optional<std::string> host;  // the start address's host, parser's normal form
};

void enable_media_capture(WebKitWebView* web_view);
void install_permission_handler(PermissionHost host, WebKitWebView* web_view);
gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer user_data);
void free_permission_host(gpointer user_data, GClosure* closure);

// The decision alone: whether a request of this kind is granted on a page at this address.
bool permission_allowed(const PermissionHost& allowed, const char* page_uri, GType request_type);

}  // namespace velto
