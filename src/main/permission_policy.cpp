#include "main/permission_policy.h"

#include "webshell/url/url.h"

namespace velto {

void enable_media_capture(WebKitWebView* web_view) {
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  if (settings == nullptr) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void install_permission_handler(PermissionHost host, WebKitWebView* web_view) {
  auto* copy = new PermissionHost(std::move(host));
  g_signal_connect_data(web_view, "permission-request", G_CALLBACK(on_permission_request), copy,
                        free_permission_host, static_cast<GConnectFlags>(0));
}

void free_permission_host(gpointer user_data, GClosure* /*closure*/) {
  delete static_cast<PermissionHost*>(user_data);
}

bool permission_allowed(const PermissionHost& allowed, const char* page_uri, GType request_type) {
  if (page_uri == nullptr) return false;
  auto parsed = webshell::url::parse_url(page_uri);
  if (!parsed) return false;
  auto host = webshell::url::url_host(*parsed);
  if (!host || !allowed.host) return false;
  if (*host != *allowed.host) return false;
  return g_type_is_a(request_type, WEBKIT_TYPE_GEOLOCATION_PERMISSION_REQUEST) ||
         g_type_is_a(request_type, WEBKIT_TYPE_USER_MEDIA_PERMISSION_REQUEST);
}

gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer user_data) {
  const auto* allowed = static_cast<const PermissionHost*>(user_data);
  // The top-level page decides, whichever frame asked.
  if (permission_allowed(*allowed, webkit_web_view_get_uri(web_view), G_OBJECT_TYPE(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace velto
