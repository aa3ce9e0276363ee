#include "signin/signin_commands.h"

#include "signin/signed_out_watch.h"
#include "signin/signin_jobs.h"
#include "signin/signin_log.h"
#include "velto/signin/folder.h"
#include "velto/signin/marker.h"
#include "velto/signin/switch.h"
#include "velto/signin/vault.h"

namespace velto::signin {
namespace {

const char* const kNotOwnPage = "no";
const char* const kWorker = "worker";

// Runs the job, on the folder computed here, and turns its outcome into the command's answer.
CommandResult job_answer(std::function<JobResult()> job) {
  const std::optional<JobResult> outcome = run_signin_job(std::move(job));
  if (!outcome) return CommandResult::fail(kWorker);
  if (!outcome->ok()) return CommandResult::fail(outcome->error().code());
  return CommandResult::ok(outcome->value());
}

}  // namespace

CommandResult velto_signin_state(const webshell::Window& caller, const OwnPageCheck& own_page) {
  if (!own_page(caller)) return CommandResult::fail(kNotOwnPage);
  if (!shared_signin_enabled()) return CommandResult::ok({{"signed_in", false}});
  // A keyring that cannot be reached reads as signed out.
  const bool signed_in = read_shared_record(make_vault_target()).kind == RecordReadKind::Record;
  return CommandResult::ok({{"signed_in", signed_in}});
}

CommandResult velto_signin_mint(const webshell::Window& caller, const OwnPageCheck& own_page,
                                const std::string& access, const SigninConfig& config) {
  if (!own_page(caller)) return CommandResult::fail(kNotOwnPage);
  if (!shared_signin_enabled()) return CommandResult::ok(false);
  return job_answer([dir = signin_dir(), access, config] { return signin_mint_job(dir, access, config); });
}

CommandResult velto_signin_share(const webshell::Window& caller, const OwnPageCheck& own_page,
                                 const std::string& ticket, const SigninConfig& config) {
  if (!own_page(caller)) return CommandResult::fail(kNotOwnPage);
  if (!shared_signin_enabled()) return CommandResult::ok(false);
  return job_answer([dir = signin_dir(), ticket, config] { return signin_adopt_job(dir, ticket, config); });
}

Result<bool, std::string> signin_forget_step(const SigninConfig& config, const BeforeMarkerWrite& before_marker) {
  if (!shared_signin_enabled()) return false;
  const std::optional<JobResult> outcome = run_signin_job(
      [dir = signin_dir(), config, before_marker] { return signin_forget_job(dir, config, before_marker); });
  if (!outcome) return std::string(kWorker);
  if (!outcome->ok()) return outcome->error().code();
  return outcome->value();
}

CommandResult velto_signin_forget(const SigninConfig& config) {
  auto step = signin_forget_step(config);
  if (!step) return CommandResult::fail(step.error());
  return CommandResult::ok(step.value());
}

CommandResult velto_signin_forget_here(const webshell::Window& caller, const OwnPageCheck& own_page,
                                       const std::string& panel_url, const SigninConfig& config) {
  if (!own_page(caller)) return CommandResult::fail(kNotOwnPage);
  // The marker this very sign-out writes is not one made elsewhere: it is taken into account
  // before it reaches the file, so that no look of the watch in between can act on it.
  auto step = signin_forget_step(config, note_signed_out_at);
  if (!step) return CommandResult::fail(step.error());
  note_signed_out_at(read_signed_out_at(signin_dir()));  // also with the switch off
  signin_log("forget: this app clears its cookies now");
  (void)webshell::clear_browsing_data(caller);
  (void)webshell::navigate_webview(caller, panel_url);
  return CommandResult::ok(step.value());
}

}  // namespace velto::signin
