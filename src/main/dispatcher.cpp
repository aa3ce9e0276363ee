#include "main/dispatcher.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "main/command_result.h"
#include "main/splash.h"
#include "webshell/command_args.h"
#include "webshell/runtime.h"

namespace velto {
namespace {

using webshell::InvokeRequest;

void answer(const InvokeRequest& req, const CommandResult& result) {
  if (!req.answer) return;
  if (result.is_ok()) {
    req.answer->resolve(result.value());
  } else {
    req.answer->reject(result.error());
  }
}

// Reads one parameter; on failure answers its argument error and gives false.
template <class T>
bool take(const InvokeRequest& req, webshell::ArgResult<T>&& r, T& out) {
  if (!webshell::arg_ok(r)) {
    answer(req, CommandResult::fail(std::get<1>(std::move(r))));
    return false;
  }
  out = std::get<0>(std::move(r));
  return true;
}

enum class Run { Dispatcher, Task };

struct Route {
  std::string_view name;
  Run run;
  // None when an argument error has been answered already.
  std::optional<CommandResult> (*body)(InvokeRequest& req);
};

std::optional<CommandResult> run_app_ready(InvokeRequest& req) {
  return velto_app_ready(req.webview);
}
std::optional<CommandResult> run_gate_show(InvokeRequest& req) {
  return velto_gate_show(req.webview);
}

constexpr std::array ROUTES = {
    Route{"velto_gate_open", Run::Dispatcher, run_gate_show},
    Route{"velto_gate_show", Run::Dispatcher, run_gate_show},
    Route{"velto_app_ready", Run::Dispatcher, run_app_ready},
};

const Route* select_route(std::string_view name) {
  // Length first, then the bytes: no allocation, no hashing.
  for (const Route& r : ROUTES) {
    if (r.name.size() == name.size() && std::memcmp(r.name.data(), name.data(), name.size()) == 0) {
      return &r;
    }
  }
  return nullptr;
}

void run_route(const Route& route, InvokeRequest& req) {
  if (auto result = route.body(req)) answer(req, *result);
}

}  // namespace

bool is_routed_command(std::string_view name) { return select_route(name) != nullptr; }

bool app_invoke_handler(InvokeRequest request) {
  const Route* route = select_route(request.command);
  if (route == nullptr) return false;
  if (route->run == Run::Dispatcher) {
    run_route(*route, request);
    return true;
  }
  webshell::ensure_async_runtime();
  webshell::spawn_command_future(
      [route, req = std::make_shared<InvokeRequest>(std::move(request))]() mutable {
        run_route(*route, *req);
      });
  return true;
}

}  // namespace velto
