// The floor of the page-to-file benchmark: a bare GTK + WebKitGTK window whose page sends the
// same strings through a script message handler with reply that answers null at once. Prints
// the page's result (JSON) on standard output and exits. With --read-text the handler first
// takes each string's text out (as every real handler must), still answering null.
//   bare_messages PAGE_SCRIPT_FILE [--read-text]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool read_text = false;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (read_text && jsc_value_is_string(value)) g_free(jsc_value_to_string(value));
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
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_messages PAGE_SCRIPT_FILE [--read-text]\n");
    return 2;
  }
  read_text = argc > 2 && std::string(argv[2]) == "--read-text";
  gtk_init(&argc, &argv);
  std::ifstream in(argv[1]);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string html =
      "<!doctype html><meta charset=utf-8><script>"
      "window.benchSend = function (t) { return webkit.messageHandlers.bench.postMessage(t); };"
      "window.benchFinish = function (r) { webkit.messageHandlers.bench.postMessage(r); };"
      "</script><script>" + ss.str() + "</script>";

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  // A secure origin, so the page has crypto.getRandomValues as in the real panel.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "https://bench.localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
