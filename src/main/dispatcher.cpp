#include "main/dispatcher.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "common/command_result.h"
#include "main/own_page.h"
#include "main/panel_url.h"
#include "main/speech.h"
#include "main/splash.h"
#include "main/window_commands.h"
#include "page_scripts/desktop_bridge.h"
#include "remote/remote_engine.h"
#include "signin/signin_commands.h"
#include "torvan/app_store.h"
#include "torvan/downloads.h"
#include "torvan/update_install.h"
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

// Where a route's body runs: at once on the UI thread, or as a task on a worker thread.
enum class Run { UiThread, Task };

struct Route {
  std::string_view name;
  Run run;
  // None when the answer has gone already (an argument error), or goes later (through `later`).
  // `own_page` is the dispatcher's own-page verdict on the caller, for the routes that ask.
  std::optional<CommandResult> (*body)(InvokeRequest& req, bool own_page);
  bool asks_own_page = false;
};

// Parameter readers in the command table's order. Each gives false after answering the
// argument error.
template <class T>
bool arg(InvokeRequest& req, webshell::ArgResult<T> r, T& out) {
  if (!r.ok()) {
    answer(req, CommandResult::fail(r.error().text));
    return false;
  }
  out = std::move(r.value());  // a move: chunk texts are megabytes
  return true;
}

bool text(InvokeRequest& req, std::string_view key, std::string& out) {
  return arg(req, webshell::read_command_arg(req.command, key, req.payload), out);
}
// For the long base64 chunks: moved out of the request, which owns its payload.
bool long_text(InvokeRequest& req, std::string_view key, std::string& out) {
  return arg(req, webshell::take_command_arg(req.command, key, req.payload), out);
}
bool opt_text(InvokeRequest& req, std::string_view key, std::optional<std::string>& out) {
  return arg(req, webshell::read_optional_text_arg(req.command, key, req.payload), out);
}
bool opt_number(InvokeRequest& req, std::string_view key, std::optional<double>& out) {
  return arg(req, webshell::read_optional_number_arg(req.command, key, req.payload), out);
}
bool opt_u64(InvokeRequest& req, std::string_view key, std::optional<std::uint64_t>& out) {
  return arg(req, webshell::read_optional_u64_arg(req.command, key, req.payload), out);
}

template <class Slot>
std::shared_ptr<Slot> slot(InvokeRequest& req) {
  auto s = webshell::get_managed_state<Slot>(webshell::get_app_handle(req.webview));
  if (!s) {
    answer(req,
           CommandResult::fail("state not managed for field `slot` on command `" + req.command + "`"));
  }
  return s;
}

using Answer = std::optional<CommandResult>;
constexpr std::nullopt_t ANSWERED = std::nullopt;

// The answer of a body that finishes later, on another thread (a blocking job's continuation):
// it holds only the call's answer channel.
Reply later(const InvokeRequest& req) {
  return [channel = req.answer](CommandResult result) {
    if (!channel) return;
    if (result.is_ok()) {
      channel->resolve(result.value());
    } else {
      channel->reject(result.error());
    }
  };
}

// --- speech ---
Answer run_tts_stop(InvokeRequest&, bool) { return tts_stop(); }
Answer run_tts_available(InvokeRequest&, bool) { return tts_available(); }
Answer run_tts_speak(InvokeRequest& req, bool) {
  std::string t;
  std::optional<std::string> lang;
  float rate = 1.0F;
  if (!text(req, "text", t) || !opt_text(req, "lang", lang) ||
      !arg(req, read_rate_arg(req.command, req.payload), rate)) {
    return ANSWERED;
  }
  return tts_speak(t, lang, rate);
}

// --- gate and ready ---
Answer run_app_ready(InvokeRequest& req, bool) { return velto_app_ready(req.webview); }
Answer run_gate_show(InvokeRequest& req, bool) { return velto_gate_show(req.webview); }

// --- windows ---
Answer run_window_ctl(InvokeRequest& req, bool) {
  std::string op;
  std::optional<double> w, h;
  if (!text(req, "op", op) || !opt_number(req, "width", w) || !opt_number(req, "height", h)) {
    return ANSWERED;
  }
  return velto_window_ctl(req.webview, op, w, h);
}
Answer run_open_window(InvokeRequest& req, bool) {
  const webshell::App app = webshell::get_app_handle(req.webview);
  std::string url;
  std::optional<double> w, h;
  std::optional<std::string> label, title;
  if (!text(req, "url", url) || !opt_number(req, "width", w) || !opt_number(req, "height", h) ||
      !opt_text(req, "label", label) || !opt_text(req, "title", title)) {
    return ANSWERED;
  }
  return velto_open_window(app, url, w, h, std::move(label), std::move(title), desktop_bridge_script());
}
Answer run_open_app_window(InvokeRequest& req, bool) {
  std::string url;
  if (!text(req, "url", url)) return ANSWERED;
  return velto_open_app_window(url);
}

// --- shared sign-in ---
Answer run_signin_state(InvokeRequest& req, bool own_page) {
  return signin::velto_signin_state(req.webview, own_page);
}
Answer run_signin_mint(InvokeRequest& req, bool own_page) {
  std::string access;
  if (!text(req, "access", access)) return ANSWERED;
  signin::velto_signin_mint(req.webview, own_page, access, later(req));
  return ANSWERED;
}
Answer run_signin_share(InvokeRequest& req, bool own_page) {
  std::string ticket;
  if (!text(req, "ticket", ticket)) return ANSWERED;
  signin::velto_signin_share(req.webview, own_page, ticket, later(req));
  return ANSWERED;
}
Answer run_signin_forget(InvokeRequest& req, bool) {
  signin::velto_signin_forget(later(req));
  return ANSWERED;
}
Answer run_signin_forget_here(InvokeRequest& req, bool own_page) {
  signin::velto_signin_forget_here(req.webview, own_page, req.page, PANEL_URL(), later(req));
  return ANSWERED;
}

// --- downloads, update, app store ---
Answer run_update_begin(InvokeRequest& req, bool) {
  auto s = slot<UpdateSlot>(req);
  std::string name;
  std::optional<std::uint64_t> total;
  if (!s || !text(req, "filename", name) || !opt_u64(req, "total", total)) return ANSWERED;
  return velto_update_begin(*s, name, total);
}
Answer run_update_chunk(InvokeRequest& req, bool) {
  const webshell::App app = webshell::get_app_handle(req.webview);
  auto s = slot<UpdateSlot>(req);
  std::string data;
  if (!s || !long_text(req, "data", data)) return ANSWERED;
  return velto_update_chunk(app, *s, data);
}
Answer run_update_install(InvokeRequest& req, bool) {
  const webshell::App app = webshell::get_app_handle(req.webview);
  auto s = slot<UpdateSlot>(req);
  if (!s) return ANSWERED;
  return velto_update_install(app, *s);
}
Answer run_torvan_begin(InvokeRequest& req, bool) {
  auto s = slot<TorvanSlot>(req);
  std::string name;
  std::optional<std::uint64_t> total;
  if (!s || !text(req, "filename", name) || !opt_u64(req, "total", total)) return ANSWERED;
  return velto_torvan_begin(*s, name, total);
}
Answer run_torvan_chunk(InvokeRequest& req, bool) {
  auto s = slot<TorvanSlot>(req);
  std::string data;
  if (!s || !long_text(req, "data", data)) return ANSWERED;
  return velto_torvan_chunk(*s, data);
}
Answer run_torvan_cancel(InvokeRequest& req, bool) {
  auto s = slot<TorvanSlot>(req);
  if (!s) return ANSWERED;
  return velto_torvan_cancel(*s);
}
Answer run_torvan_install(InvokeRequest& req, bool) {
  auto s = slot<TorvanSlot>(req);
  std::optional<std::string> kind;
  if (!s || !opt_text(req, "kind", kind)) return ANSWERED;
  velto_torvan_install(*s, std::move(kind), later(req));
  return ANSWERED;
}
Answer run_torvan_installed(InvokeRequest& req, bool) {
  velto_torvan_installed(later(req));
  return ANSWERED;
}
Answer run_torvan_launch(InvokeRequest& req, bool) {
  std::string path;
  if (!text(req, "path", path)) return ANSWERED;
  return velto_torvan_launch(path);
}

// --- remote-desktop engine ---
const RemoteSetup& remote() {
  static const RemoteSetup setup = remote_setup_for(PANEL_URL());
  return setup;
}
Answer run_rd_info(InvokeRequest&, bool) { return velto_rd_info(remote()); }
Answer run_rd_start(InvokeRequest&, bool) { return velto_rd_start(remote()); }
Answer run_rd_new_password(InvokeRequest&, bool) { return velto_rd_new_password(remote()); }
Answer run_rd_set_password(InvokeRequest& req, bool) {
  std::string password;
  if (!text(req, "password", password)) return ANSWERED;
  return velto_rd_set_password(remote(), password);
}

constexpr std::array ROUTES = {
    Route{"tts_stop", Run::UiThread, run_tts_stop},
    Route{"tts_speak", Run::UiThread, run_tts_speak},
    Route{"tts_available", Run::UiThread, run_tts_available},
    Route{"velto_gate_open", Run::UiThread, run_gate_show},
    Route{"velto_gate_show", Run::UiThread, run_gate_show},
    Route{"velto_app_ready", Run::UiThread, run_app_ready},
    Route{"velto_window_ctl", Run::Task, run_window_ctl},
    Route{"velto_open_window", Run::Task, run_open_window},
    Route{"velto_open_app_window", Run::UiThread, run_open_app_window},
    Route{"velto_signin_state", Run::UiThread, run_signin_state, true},
    Route{"velto_signin_mint", Run::Task, run_signin_mint, true},
    Route{"velto_signin_share", Run::Task, run_signin_share, true},
    Route{"velto_signin_forget", Run::Task, run_signin_forget},
    Route{"velto_signin_forget_here", Run::Task, run_signin_forget_here, true},
    Route{"velto_update_begin", Run::UiThread, run_update_begin},
    Route{"velto_update_chunk", Run::UiThread, run_update_chunk},
    Route{"velto_update_install", Run::UiThread, run_update_install},
    Route{"velto_torvan_begin", Run::UiThread, run_torvan_begin},
    Route{"velto_torvan_chunk", Run::UiThread, run_torvan_chunk},
    Route{"velto_torvan_cancel", Run::UiThread, run_torvan_cancel},
    Route{"velto_torvan_install", Run::Task, run_torvan_install},
    Route{"velto_torvan_installed", Run::Task, run_torvan_installed},
    Route{"velto_torvan_launch", Run::UiThread, run_torvan_launch},
    Route{"velto_rd_info", Run::Task, run_rd_info},
    Route{"velto_rd_start", Run::Task, run_rd_start},
    Route{"velto_rd_new_password", Run::Task, run_rd_new_password},
    Route{"velto_rd_set_password", Run::Task, run_rd_set_password},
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

void run_route(const Route& route, InvokeRequest& req, bool own_page) {
  if (auto result = route.body(req, own_page)) answer(req, *result);
}

}  // namespace

bool is_routed_command(std::string_view name) { return select_route(name) != nullptr; }

bool app_invoke_handler(InvokeRequest request) {
  const Route* route = select_route(request.command);
  if (route == nullptr) return false;
  // Decided here, on the UI thread, on the address the call was admitted for: a task that runs
  // later must not judge whatever the web view shows by then.
  const bool own_page = route->asks_own_page && request.webview.valid() &&
                        is_own_page_address(request.webview.label(), request.page);
  if (route->run == Run::UiThread) {
    run_route(*route, request, own_page);
    return true;
  }
  auto req = std::make_shared<InvokeRequest>(std::move(request));
  const webshell::Status spawned =
      webshell::spawn_command_task([route, req, own_page] { run_route(*route, *req, own_page); });
  if (!spawned) {
    answer(*req,
           CommandResult::fail("cannot run command " + req->command + ": " + spawned.error().message));
  }
  return true;
}

}  // namespace velto
