// The floors of the page-to-file benchmark: a bare GTK + WebKitGTK window, with a web context
// set up as the program's (a website data manager of its own, a private scheme registered
// secure and CORS-enabled), whose page sends the same pieces three ways:
//   raw     each piece's bytes fetch-POSTed to the scheme, the body read into one buffer and
//           appended to a file;
//   text    each piece as base64 text fetch-POSTed, decoded (with the program's decoder) and
//           appended to a file;
//   message each piece as base64 text in a script message with reply, whose handler reads the
//           text and answers null.
// Prints the page's result (JSON) on standard output and exits.
//   bare_messages PAGE_SCRIPT_FILE ROUND DATA_FOLDER
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bare_web.h"
#include "torvan/base64_chunk.h"

namespace {

std::string out_file;

void append_file(const void* data, std::size_t size) {
  // Opened and closed per piece, as the program does.
  int fd = ::open(out_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) break;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void finish(WebKitURISchemeRequest* request, guint status) {
  static const char ok[] = "1null";
  GInputStream* stream = g_memory_input_stream_new_from_data(ok, status == 200 ? 5 : 0, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, status == 200 ? 5 : 0);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
  soup_message_headers_append(h, "Access-Control-Allow-Headers", "Content-Type, Bench-Length");
  soup_message_headers_append(h, "Access-Control-Max-Age", "600");
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The body, read whole into one buffer sized from the page's count.
char* read_body(WebKitURISchemeRequest* request, std::size_t hint, std::size_t& size) {
  size = 0;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return nullptr;
  std::size_t cap = hint + 1;
  char* buf = static_cast<char*>(std::malloc(cap));
  for (;;) {
    gsize n = 0;
    g_input_stream_read_all(body, buf + size, cap - size, &n, nullptr, nullptr);
    size += n;
    if (size < cap) break;
    cap *= 2;
    buf = static_cast<char*>(std::realloc(buf, cap));
  }
  g_object_unref(body);
  return buf;
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) return finish(request, 204);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* length = in ? soup_message_headers_get_one(in, "Bench-Length") : nullptr;
  std::size_t size = 0;
  char* body = read_body(request, length ? std::strtoul(length, nullptr, 10) : 0, size);
  if (path == "/raw") {
    append_file(body, size);
  } else {
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(velto::base64_chunk_capacity(size)));
    const std::size_t n = velto::decode_base64_into({body, size}, bytes);
    if (n != velto::BAD_BASE64) append_file(bytes, n);
    std::free(bytes);
  }
  std::free(body);
  finish(request, 200);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (jsc_value_is_string(value)) g_free(jsc_value_to_string(value));
  if (jsc_value_is_object(value)) {
    // The final result: written out, then the program ends.
    char* text = jsc_value_to_json(value, 0);
    std::printf("%s\n", text);
    std::fflush(stdout);
    g_free(text);
    gtk_main_quit();
  }
  JSCValue* null = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, null);
  g_object_unref(null);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bare_messages PAGE_SCRIPT_FILE ROUND DATA_FOLDER\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  const std::string folder = argv[3];
  out_file = folder + "/floor.bin";
  std::ifstream in(argv[1]);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string html =
      "<!doctype html><meta charset=utf-8><script>"
      "window.benchRound = " +
      std::to_string(std::atoi(argv[2])) +
      ";"
      "window.benchContenders = {"
      " raw: {bytes: true, send: function (b) { return fetch('bench-ipc://localhost/raw', "
      "  {method: 'POST', body: b, headers: {'Bench-Length': '' + b.byteLength}}).then(function (r) { return r.text(); }); }},"
      " text: {send: function (t) { return fetch('bench-ipc://localhost/text?' + t.length, "
      "  {method: 'POST', body: t}).then(function (r) { return r.text(); }); }},"
      " message: {send: function (t) { return webkit.messageHandlers.bench.postMessage(t); }}};"
      "window.benchFinish = function (r) { webkit.messageHandlers.bench.postMessage(r); };"
      "</script><script>" +
      ss.str() + "</script>";

  WebKitWebContext* context = bench::bare_web_context(folder, on_request);
  WebKitWebView* view = bench::bare_message_view(context, G_CALLBACK(on_message));
  // A secure origin, so the page has crypto.getRandomValues as in the real panel.
  webkit_web_view_load_html(view, html.c_str(), "https://bench.localhost/");
  gtk_widget_show_all(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  gtk_main();
  return 0;
}
