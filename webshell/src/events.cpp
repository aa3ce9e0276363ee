// Events to pages: delivered only to web views whose current document listens for them.
#include "bridge_script.h"
#include "shell_internal.h"
#include "ui_loop.h"

namespace webshell {
namespace detail {
namespace {

bool is_event_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

Status emit_script(const std::shared_ptr<AppState>& app, std::string_view target, std::string_view event,
                   std::string payload_json) {
  if (!valid_event_name(event)) return Error{"invalid event name `" + std::string(event) + "`"};
  auto run = [app, target = std::string(target), event = std::string(event),
              script = make_event_script(event, payload_json)] {
    for (const auto& w : app->windows.list())
      if (target.empty() || w->label == target) deliver_event(*w, event, script);
  };
  if (on_ui_thread()) {
    run();
    return {};
  }
  if (!post_to_ui(std::move(run))) return Error{"the event loop has ended"};
  return {};
}

}  // namespace

bool valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  for (char c : event)
    if (!is_event_char(c)) return false;
  return true;
}

void deliver_event(WindowState& w, std::string_view event, const std::string& script) {
  if (!w.created || w.gone || !w.webview) return;
  auto it = w.listened.find(event);
  if (it == w.listened.end() || it->second.empty()) return;
  webkit_web_view_evaluate_javascript(w.webview, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status emit_event_to(const std::shared_ptr<AppState>& app, std::string_view target,
                     std::string_view event, const nlohmann::json& payload) {
  return emit_script(app, target, event,
                     payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace detail

Status emit_event(const App& app, std::string_view event, const nlohmann::json& payload) {
  std::shared_ptr<AppState> a = app.state();
  if (!a) return Error{"invalid application handle"};
  return detail::emit_event_to(a, {}, event, payload);
}

Status emit_event_text(const App& app, std::string_view event, std::string payload_json) {
  std::shared_ptr<AppState> a = app.state();
  if (!a) return Error{"invalid application handle"};
  // The text goes into a script as it is, so it must be exactly one JSON value.
  if (!nlohmann::json::accept(payload_json)) return Error{"the event payload is not JSON"};
  return detail::emit_script(a, {}, event, std::move(payload_json));
}

}  // namespace webshell
