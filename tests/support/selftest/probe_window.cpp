// A plain GTK window with chosen attributes, for testing the harness's window queries
// against something known. Prints "mapped" once the window is on screen; ends with status 0
// when the window is closed.
//   probe-window TITLE WIDTH HEIGHT [undecorated] [above] [skip-taskbar] [center] [maximize]
//                [color=RRGGBB]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: probe-window TITLE WIDTH HEIGHT [flags...]\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, std::atoi(argv[2]), std::atoi(argv[3]));
  std::string color = "ffffff";
  for (int i = 4; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "undecorated") gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    if (flag == "above") gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    if (flag == "skip-taskbar") {
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    }
    if (flag == "center") gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (flag == "maximize") {
      gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
      gtk_window_maximize(GTK_WINDOW(window));
    }
    if (flag.rfind("color=", 0) == 0) color = flag.substr(6);
  }
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: #" + color + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     std::printf("mapped\n");
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
