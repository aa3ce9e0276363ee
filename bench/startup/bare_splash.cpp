// The floor for start-up: a bare GTK + WebKitGTK window that shows the splash page from a
// folder, on a web context set up as the program's, with nothing else of the program around it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "bare_web.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: bare_splash FOLDER (holding splash.html, icon.png, vazirmatn.woff2)\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-splash");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gchar* folder = g_dir_make_tmp("bare-splash-XXXXXX", nullptr);
  WebKitWebContext* context = bench::bare_web_context(folder);
  g_free(folder);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GdkRGBA black = {0, 0, 0, 1};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &black);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  std::string uri = std::string("file://") + argv[1] + "/splash.html";
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
