// The private app scheme: app://localhost/<path> answered by the program's asset server.
#include "shell_internal.h"

namespace webshell::detail {

void finish_scheme_request(WebKitURISchemeRequest* request, guint status, GBytesPtr body,
                           const char* content_type, SoupMessageHeaders* headers) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  if (headers) webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

namespace {

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  AppState& app = *static_cast<AppState*>(data);
  std::optional<AssetResponse> asset;
  if (app.assets) asset = app.assets(webkit_uri_scheme_request_get_uri(request));
  if (!asset) {
    finish_scheme_request(request, 404, take_bytes(std::string("not found")),
                          "text/plain; charset=utf-8");
    return;
  }
  const std::string type = asset->content_type.empty() ? std::string("application/octet-stream")
                                                       : asset->content_type;
  finish_scheme_request(request, 200, take_bytes(std::move(asset->body)), type.c_str());
}

}  // namespace

void register_app_scheme(AppState& app) {
  webkit_web_context_register_uri_scheme(app.web_context.get(), "app", on_app_request, &app, nullptr);
}

}  // namespace webshell::detail
