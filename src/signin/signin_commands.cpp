#include "signin/signin_commands.h"

#include <future>
#include <memory>

#include "signin/signed_out_watch.h"
#include "signin/signin_jobs.h"
#include "signin/signin_log.h"
#include "velto/signin/folder.h"
#include "velto/signin/marker.h"
#include "velto/signin/switch.h"
#include "velto/signin/vault.h"
#include "webshell/url/url.h"

namespace velto::signin {
namespace {

const char* const kNotOwnPage = "no";
const char* const kWorker = "worker";

// Runs the job, on the folder computed here, and turns its outcome into the command's answer.
void job_answer(std::function<JobResult()> job, Reply reply) {
  run_signin_job_then(std::move(job), [reply = std::move(reply)](std::optional<JobResult> outcome) {
    if (!outcome) return reply(CommandResult::fail(kWorker));
    if (!outcome->ok()) return reply(CommandResult::fail(outcome->error().code()));
    reply(CommandResult::ok(outcome->value()));
  });
}

// Runs a command that answers through a reply, and waits for its answer.
CommandResult wait_for(const std::function<void(Reply)>& start) {
  auto answer = std::make_shared<std::promise<CommandResult>>();
  std::future<CommandResult> result = answer->get_future();
  start([answer](CommandResult r) { answer->set_value(std::move(r)); });
  try {
    return result.get();
  } catch (const std::future_error&) {
    // Dropped unanswered: the calling window went before its part of the work ran.
    return CommandResult::fail(kNotOwnPage);
  }
}

// Scheme, host and port: what the shell's bridge compares to tell whether a call's document is
// still the one the web view shows.
bool same_origin(const std::string& a, const std::string& b) {
  auto x = webshell::url::parse_url(a);
  auto y = webshell::url::parse_url(b);
  return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

// The window part of forget_here, checked and done in one step on the UI thread, so that no
// navigation can come between: a window that has left the origin that asked (for another
// platform page, say) is not cleared or sent anywhere, and the call is refused.
void clear_here(const webshell::Window& caller, const std::string& page, const std::string& panel_url,
                bool existed, const Reply& reply) {
  const webshell::Status handed = webshell::run_in_window(caller, [=] {
    auto now = webshell::current_url(caller);
    if (!now || !same_origin(*now, page)) return reply(CommandResult::fail(kNotOwnPage));
    signin_log("forget: this app clears its cookies now");
    (void)webshell::clear_browsing_data(caller);
    (void)webshell::navigate_webview(caller, panel_url);
    reply(CommandResult::ok(existed));
  });
  if (!handed) {
    // No window to act on (closed, or the loop has ended): the sign-out itself stands.
    signin_log("forget: this app clears its cookies now");
    reply(CommandResult::ok(existed));
  }
}

}  // namespace

CommandResult velto_signin_state(const webshell::Window&, bool own_page) {
  if (!own_page) return CommandResult::fail(kNotOwnPage);
  if (!shared_signin_enabled()) return CommandResult::ok({{"signed_in", false}});
  // A keyring that cannot be reached reads as signed out.
  const bool signed_in = read_shared_record(make_vault_target()).kind == RecordReadKind::Record;
  return CommandResult::ok({{"signed_in", signed_in}});
}

void velto_signin_mint(const webshell::Window&, bool own_page, const std::string& access, Reply reply,
                       const SigninConfig& config) {
  if (!own_page) return reply(CommandResult::fail(kNotOwnPage));
  if (!shared_signin_enabled()) return reply(CommandResult::ok(false));
  job_answer([dir = signin_dir(), access, config] { return signin_mint_job(dir, access, config); },
             std::move(reply));
}

void velto_signin_share(const webshell::Window&, bool own_page, const std::string& ticket, Reply reply,
                        const SigninConfig& config) {
  if (!own_page) return reply(CommandResult::fail(kNotOwnPage));
  if (!shared_signin_enabled()) return reply(CommandResult::ok(false));
  job_answer([dir = signin_dir(), ticket, config] { return signin_adopt_job(dir, ticket, config); },
             std::move(reply));
}

void signin_forget_step(const SigninConfig& config, std::function<void(Result<bool, std::string>)> then,
                        const BeforeMarkerWrite& before_marker) {
  if (!shared_signin_enabled()) return then(false);
  run_signin_job_then([dir = signin_dir(), config,
                       before_marker] { return signin_forget_job(dir, config, before_marker); },
                      [then = std::move(then)](std::optional<JobResult> outcome) {
                        if (!outcome) return then(std::string(kWorker));
                        if (!outcome->ok()) return then(outcome->error().code());
                        then(outcome->value());
                      });
}

void velto_signin_forget(Reply reply, const SigninConfig& config) {
  signin_forget_step(config, [reply = std::move(reply)](Result<bool, std::string> step) {
    if (!step) return reply(CommandResult::fail(step.error()));
    reply(CommandResult::ok(step.value()));
  });
}

void velto_signin_forget_here(const webshell::Window& caller, bool own_page, const std::string& page,
                              const std::string& panel_url, Reply reply, const SigninConfig& config) {
  if (!own_page) return reply(CommandResult::fail(kNotOwnPage));
  // The marker this very sign-out writes is not one made elsewhere: it is taken into account
  // before it reaches the file, so that no look of the watch in between can act on it.
  signin_forget_step(
      config,
      [caller, page, panel_url, reply = std::move(reply)](Result<bool, std::string> step) {
        if (!step) return reply(CommandResult::fail(step.error()));
        note_signed_out_at(read_signed_out_at(signin_dir()));  // also with the switch off
        clear_here(caller, page, panel_url, step.value(), reply);
      },
      note_signed_out_at);
}

CommandResult velto_signin_mint(const webshell::Window& caller, bool own_page, const std::string& access,
                                const SigninConfig& config) {
  return wait_for(
      [&](Reply reply) { velto_signin_mint(caller, own_page, access, std::move(reply), config); });
}

CommandResult velto_signin_share(const webshell::Window& caller, bool own_page,
                                 const std::string& ticket, const SigninConfig& config) {
  return wait_for(
      [&](Reply reply) { velto_signin_share(caller, own_page, ticket, std::move(reply), config); });
}

CommandResult velto_signin_forget(const SigninConfig& config) {
  return wait_for([&](Reply reply) { velto_signin_forget(std::move(reply), config); });
}

CommandResult velto_signin_forget_here(const webshell::Window& caller, bool own_page,
                                       const std::string& page, const std::string& panel_url,
                                       const SigninConfig& config) {
  return wait_for([&](Reply reply) {
    velto_signin_forget_here(caller, own_page, page, panel_url, std::move(reply), config);
  });
}

Result<bool, std::string> signin_forget_step(const SigninConfig& config) {
  auto answer = std::make_shared<std::promise<Result<bool, std::string>>>();
  auto result = answer->get_future();
  signin_forget_step(config,
                     [answer](Result<bool, std::string> step) { answer->set_value(std::move(step)); });
  return result.get();
}

}  // namespace velto::signin
