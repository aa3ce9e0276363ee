// The floor: a bare WebKitGTK web view whose page calls a script message handler with reply
// and gets a short string back, the least a page-to-native round trip can cost.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "bench_page.h"

namespace {

constexpr const char* kSetup = R"(
window.BENCH_CALL = () => window.webkit.messageHandlers.bench.postMessage('shell:app.version');
window.BENCH_DONE = means => window.webkit.messageHandlers.bench.postMessage('done:' + JSON.stringify(means));
)";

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

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(kSetup, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", ucm, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kBenchPage, "https://bench.localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
