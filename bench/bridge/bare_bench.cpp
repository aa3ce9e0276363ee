// The floor: a bare WebKitGTK web view whose page calls a script message handler with reply
// and gets a short string back, the least a page-to-native round trip can cost. Its web context
// is set up as the shell's: a data manager of its own and a private scheme registered secure and
// CORS-enabled.
// With --sweep, the page instead sends texts of growing size both ways, as a script message
// whose handler reads the text and as a fetch POST to the private scheme whose handler reads
// the body, alternating, and hands back the mean time per call of each: where the two cross is
// where the shell's large-call line belongs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bare_web.h"
#include "bench_page.h"

namespace {

constexpr const char* kSetup = R"(
window.BENCH_CALL = () => window.webkit.messageHandlers.bench.postMessage('shell:app.version');
window.BENCH_DONE = means => window.webkit.messageHandlers.bench.postMessage('done:' + JSON.stringify(means));
)";

constexpr const char* kSweepPage = R"(<!doctype html><html><body><script>
(async () => {
  const h = window.webkit.messageHandlers.bench;
  const sizes = [4096, 16384, 32768, 65536, 131072, 262144, 1048576];
  const out = {};
  for (const size of sizes) {
    const calls = size >= 262144 ? 20 : 100;
    // Every call a string of its own: a repeated string would be cheaper to send.
    const texts = [];
    for (let i = 0; i < 2 * calls; ++i) texts.push(String(i).padEnd(size, 'x'));
    let t0 = performance.now();
    for (let i = 0; i < calls; ++i) await h.postMessage(texts[i]);
    const message = (performance.now() - t0) / calls;
    t0 = performance.now();
    for (let i = calls; i < 2 * calls; ++i)
      await (await fetch('bench-ipc://localhost/call', {method: 'POST', body: texts[i]})).text();
    const fetched = (performance.now() - t0) / calls;
    out[size] = {message, fetch: fetched};
  }
  h.postMessage('done:' + JSON.stringify(out));
})();
</script></body></html>)";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  char* text = jsc_value_to_string(value);
  if (g_str_has_prefix(text, "done:")) {
    std::printf("means %s\n", text + 5);
    std::fflush(stdout);
    gtk_main_quit();
  } else {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "1\"9.9.9\"");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  }
  g_free(text);
  return TRUE;
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    static char buf[1 << 16];
    gsize n = 0;
    while (g_input_stream_read_all(body, buf, sizeof buf, &n, nullptr, nullptr) && n == sizeof buf) {
    }
    g_object_unref(body);
  }
  static const char ok[] = "1\"9.9.9\"";
  GInputStream* stream = g_memory_input_stream_new_from_data(ok, sizeof ok - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof ok - 1);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  const bool sweep = argc > 1 && std::strcmp(argv[1], "--sweep") == 0;
  gtk_init(&argc, &argv);
  gchar* folder = g_dir_make_tmp("bench-bridge-XXXXXX", nullptr);
  WebKitWebContext* context = bench::bare_web_context(folder, on_request);
  WebKitWebView* view = bench::bare_message_view(context, G_CALLBACK(on_message));
  WebKitUserScript* script = webkit_user_script_new(kSetup, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                    nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  webkit_web_view_load_html(view, sweep ? kSweepPage : kBenchPage, "https://bench.localhost/");
  gtk_widget_show_all(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  gtk_main();
  g_free(folder);
  return 0;
}
