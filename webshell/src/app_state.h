// What the shell keeps for the application: its configuration, the web context that every
// web view shares, the window registry and the managed state.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "gobject_ptr.h"
#include "invoke_key.h"
#include "tls_trust.h"
#include "webshell/shell.h"
#include "window_registry.h"

namespace webshell {

namespace detail {
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
}  // namespace detail

class AppState {
 public:
  AppState(ShellBuilder builder, detail::InvokeKey key_)
      : config(std::move(builder.config)),
        assets(std::move(builder.assets)),
        access(std::move(builder.access)),
        invoke_handler(std::move(builder.invoke_handler)),
        key(key_) {}

  const ShellConfig config;
  const AssetServer assets;
  const std::shared_ptr<const AccessControl> access;
  const InvokeHandler invoke_handler;
  const detail::InvokeKey key;

  detail::WindowRegistry windows;

  // UI thread only (set up before the loop runs, read-only afterwards, released once it has
  // ended).
  detail::GObjectPtr<GtkApplication> gtk_app;
  detail::GObjectPtr<WebKitWebContext> web_context;
  detail::UserScriptPtr bridge_script;
  detail::TlsTrust tls;

  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};

  std::mutex managed_mu;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
};

}  // namespace webshell
