#include "signin/signin_jobs.h"

#include "signin/signin_log.h"
#include "velto/signin/device_lock.h"
#include "velto/signin/record.h"
#include "velto/signin/service.h"
#include "velto/signin/text.h"
#include "velto/signin/vault.h"
#include "webshell/runtime.h"

namespace velto::signin {
namespace {

bool blank(const std::string& text) {
  // Text that is not UTF-8 cannot be trimmed as Unicode; it is not blank either.
  return is_valid_utf8(text) ? trim_white_space(text).empty() : false;
}

// Redeems the ticket and stores the session as the shared record; the caller holds the lock.
Result<Done, SigninError> redeem_and_store(const SigninStore& store, const std::string& ticket) {
  auto session = redeem_ticket(store.client, ticket);
  if (!session) return SigninError::from_net(session.error());
  const auto record = new_shared_record(session.value().user_id, session.value().refresh_token);
  if (!record) return SigninError::no_vault();
  if (!store_shared_record(store.target, encode_shared_record(*record)).ok)
    return SigninError::no_vault();
  return Done{};
}

JobResult logged(const char* job, Result<Done, SigninError> outcome) {
  if (!outcome) {
    signin_log(std::string(job) + ": " + outcome.error().code());
    return outcome.error();
  }
  signin_log(std::string(job) + ": shared record written");
  return true;
}

}  // namespace

SigninStore job_store(const std::string& dir, const SigninConfig& config) {
  return SigninStore{make_vault_target(), dir, kLockTimeout, build_signin_client(config)};
}

JobResult signin_mint_job(const std::string& dir, const std::string& access,
                          const SigninConfig& config) {
  const SigninStore store = job_store(dir, config);
  auto outcome = [&]() -> Result<Done, SigninError> {
    if (blank(access)) return SigninError::other("bad-token");
    auto lock = acquire_device_lock(store.dir, store.lock_timeout);
    if (!lock) return SigninError::busy();
    // Held across both service calls and the keyring write; released when it goes out of scope.
    auto ticket = mint_ticket(store.client, access);
    if (!ticket) return SigninError::from_net(ticket.error());
    return redeem_and_store(store, ticket.value());
  }();
  return logged("mint", std::move(outcome));
}

JobResult signin_adopt_job(const std::string& dir, const std::string& ticket,
                           const SigninConfig& config) {
  const SigninStore store = job_store(dir, config);
  auto outcome = [&]() -> Result<Done, SigninError> {
    if (blank(ticket)) return SigninError::other("bad-ticket");
    auto lock = acquire_device_lock(store.dir, store.lock_timeout);
    if (!lock) return SigninError::busy();
    return redeem_and_store(store, ticket);
  }();
  return logged("adopt", std::move(outcome));
}

JobResult signin_forget_job(const std::string& dir, const SigninConfig& config,
                            const BeforeMarkerWrite& before_marker) {
  const SigninStore store = job_store(dir, config);
  auto outcome = sign_out_everywhere(store, before_marker);
  if (!outcome) {
    signin_log("forget: " + outcome.error().code());
    return outcome.error();
  }
  signin_log(outcome.value() ? "forget: record removed" : "forget: no record");
  return outcome.value();
}

void run_signin_job_then(std::function<JobResult()> job,
                         std::function<void(std::optional<JobResult>)> then) {
  webshell::spawn_blocking_then(std::move(job),
                                [then = std::move(then)](webshell::JobOutcome<JobResult> outcome) {
                                  if (auto* result = std::get_if<JobResult>(&outcome))
                                    return then(std::move(*result));
                                  then(std::nullopt);
                                });
}

std::optional<JobResult> run_signin_job(std::function<JobResult()> job) {
  try {
    return webshell::spawn_blocking_job(std::move(job)).get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace velto::signin
