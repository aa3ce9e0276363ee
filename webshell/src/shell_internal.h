// How the parts of the shell reach each other. Everything here runs on the UI thread.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_state.h"
#include "window_state.h"

namespace webshell::detail {

// Registers the app and bridge schemes on the web context and makes the bridge's user script.
void setup_bridge(AppState& app);
// Connects the bridge's message handler of a new window's content manager.
void attach_bridge(const std::shared_ptr<WindowState>& window, WebKitUserContentManager* ucm);
void register_app_scheme(AppState& app);
// Answers a scheme request with the body; headers, when given, are taken over.
void finish_scheme_request(WebKitURISchemeRequest* request, guint status, GBytesPtr body,
                           const char* content_type, SoupMessageHeaders* headers = nullptr);

// Whether the name is one of the built-in commands, and the answer to a granted one.
bool is_builtin_command(std::string_view command);
void run_builtin_command(AppState& app, WindowState& caller, const InvokeRequest& request);

// Events: valid names are letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view event);
// Hands the event to the window's page when its current document listens for it.
void deliver_event(WindowState& window, std::string_view event, const std::string& script);
Status emit_event_to(const std::shared_ptr<AppState>& app, std::string_view target,
                     std::string_view event, const nlohmann::json& payload);

// The shell's own file drag and drop on the web view.
void attach_file_drop(const std::shared_ptr<WindowState>& window);

// Wraps the engine's request (a reference of its own) for the application's handler.
PermissionRequest make_permission_request(WebKitPermissionRequest* request, std::string page);

// The web view's address, parsed (cached per change of the address); none when it does not
// parse.
const url::Url* current_page(WindowState& window);

}  // namespace webshell::detail
