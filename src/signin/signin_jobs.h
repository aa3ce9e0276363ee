// The blocking jobs of the sign-in commands: the locked keyring and sign-in service work, each
// with its own store, and its log line.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "velto/signin/config.h"
#include "velto/signin/marker.h"
#include "velto/signin/result.h"
#include "velto/signin/store.h"

namespace velto::signin {

using JobResult = Result<bool, SigninError>;

// The store of one job: the keyring target, the folder handed in, 3 s for the lock, the client.
SigninStore job_store(const std::string& dir, const SigninConfig& config);

// Publishes the page's session: a ticket for the access token, redeemed for a session whose id
// and refresh token become the shared record. True, or the code.
JobResult signin_mint_job(const std::string& dir, const std::string& access, const SigninConfig& config);
// The same from a ticket the page already holds.
JobResult signin_adopt_job(const std::string& dir, const std::string& ticket,
                           const SigninConfig& config);
// Signs out everywhere; whether a record existed, or the code. before_marker hears the new
// marker before it is written.
JobResult signin_forget_job(const std::string& dir, const SigninConfig& config,
                            const BeforeMarkerWrite& before_marker = {});

// Runs a job on the blocking pool and hands its outcome to `then` on the pool's thread (or at
// once, when the pool cannot take it). None when the job ended without a result (it threw, or
// the pool could not run it): the caller answers "worker".
void run_signin_job_then(std::function<JobResult()> job,
                         std::function<void(std::optional<JobResult>)> then);
// The same, waiting for it.
std::optional<JobResult> run_signin_job(std::function<JobResult()> job);

}  // namespace velto::signin
