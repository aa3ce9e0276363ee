// The private app scheme: app://localhost/<path> answered by the program's asset server.
#include "shell_internal.h"

namespace webshell::detail {
namespace {

void finish_bytes(WebKitURISchemeRequest* request, guint status, std::vector<std::uint8_t> body,
                  const std::string& content_type) {
  auto* holder = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  AppState& app = *static_cast<AppState*>(data);
  std::optional<AssetResponse> asset;
  if (app.assets) asset = app.assets(webkit_uri_scheme_request_get_uri(request));
  if (!asset) {
    const std::string text = "not found";
    finish_bytes(request, 404, std::vector<std::uint8_t>(text.begin(), text.end()),
                 "text/plain; charset=utf-8");
    return;
  }
  const std::string type =
      asset->content_type.empty() ? std::string("application/octet-stream") : asset->content_type;
  finish_bytes(request, 200, std::move(asset->body), type);
}

}  // namespace

void register_app_scheme(AppState& app) {
  webkit_web_context_register_uri_scheme(app.web_context, "app", on_app_request, &app, nullptr);
}

}  // namespace webshell::detail
