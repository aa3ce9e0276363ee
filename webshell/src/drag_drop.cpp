// The shell's own file drag and drop: files dragged onto the web view become events of the
// page ("webshell://drag-enter", "-over", "-drop", "-leave") instead of HTML drag and drop.
// Drags that carry no files still go to the web view.
#include <cstring>

#include "shell_internal.h"

namespace webshell::detail {
namespace {

using StateRef = std::shared_ptr<WindowState>;

GdkAtom uri_list() {
  static GdkAtom atom = gdk_atom_intern_static_string("text/uri-list");
  return atom;
}

bool carries_files(GdkDragContext* context) {
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list()) return true;
  return false;
}

nlohmann::json position(GtkWidget* widget, int x, int y) {
  const int scale = gtk_widget_get_scale_factor(widget);
  return {{"x", x * scale}, {"y", y * scale}};
}

void emit(WindowState& w, const char* event, const nlohmann::json& payload) {
  if (auto app = w.app.lock()) emit_event_to(app, w.label, event, payload);
}

void cancel_leave(WindowState& w) {
  if (w.drag_leave_source) g_source_remove(w.drag_leave_source);
  w.drag_leave_source = 0;
}

gboolean on_motion(WindowState& w, GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                   guint time) {
  if (!carries_files(context)) return FALSE;
  cancel_leave(w);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (!w.drag_inside) {
    // The paths come with the data; "enter" is sent when it arrives.
    w.drag_inside = true;
    w.drag_dropping = false;
    w.drag_x = x;
    w.drag_y = y;
    ++w.drag_requests;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else {
    emit(w, "webshell://drag-over", {{"position", position(widget, x, y)}});
  }
  return TRUE;
}

// GTK reports a leave before every drop, so the leave waits for the next idle moment.
gboolean on_leave_idle(gpointer data) {
  WindowState& w = **static_cast<StateRef*>(data);
  w.drag_leave_source = 0;
  if (!w.drag_dropping && w.drag_inside) {
    w.drag_inside = false;
    emit(w, "webshell://drag-leave", nullptr);
  }
  return G_SOURCE_REMOVE;
}

void on_leave(const StateRef& ref, GtkWidget* widget) {
  WindowState& w = *ref;
  if (!w.drag_inside) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  cancel_leave(w);
  w.drag_leave_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_leave_idle, new StateRef(ref),
                                        [](gpointer p) { delete static_cast<StateRef*>(p); });
}

gboolean on_drop(WindowState& w, GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                 guint time) {
  if (!carries_files(context)) return FALSE;
  w.drag_inside = true;
  w.drag_dropping = true;
  w.drag_x = x;
  w.drag_y = y;
  ++w.drag_requests;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(WindowState& w, GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection,
             guint time) {
  if (w.drag_requests == 0) return;  // data the web view asked for itself
  --w.drag_requests;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  nlohmann::json paths = nlohmann::json::array();
  if (const GStrvPtr uris{gtk_selection_data_get_uris(selection)}) {
    for (gchar** u = uris.get(); *u; ++u) {
      GCharPtr path(g_filename_from_uri(*u, nullptr, nullptr));
      if (path) paths.push_back(path.get());
    }
  }
  const nlohmann::json payload = {{"paths", paths}, {"position", position(widget, w.drag_x, w.drag_y)}};
  // A quick drop can overtake the data asked for on entering: that one still means "enter".
  if (w.drag_dropping && w.drag_requests == 0) {
    emit(w, "webshell://drag-drop", payload);
    gtk_drag_finish(context, TRUE, FALSE, time);
    w.drag_inside = false;
    w.drag_dropping = false;
  } else {
    emit(w, "webshell://drag-enter", payload);
  }
}

}  // namespace

void attach_file_drop(const std::shared_ptr<WindowState>& window) {
  GtkWidget* view = GTK_WIDGET(window->webview);
  connect(view, "drag-motion", [window](GtkWidget* v, GdkDragContext* c, gint x, gint y, guint time) {
    return on_motion(*window, v, c, x, y, time);
  });
  connect(view, "drag-leave", [window](GtkWidget* v, GdkDragContext*, guint) { on_leave(window, v); });
  connect(view, "drag-drop", [window](GtkWidget* v, GdkDragContext* c, gint x, gint y, guint time) {
    return on_drop(*window, v, c, x, y, time);
  });
  connect(view, "drag-data-received",
          [window](GtkWidget* v, GdkDragContext* c, gint, gint, GtkSelectionData* selection, guint,
                   guint time) { on_data(*window, v, c, selection, time); });
}

}  // namespace webshell::detail
