// What every operation on the shared sign-in is given, its failure codes, and the sign-out that
// ends the shared sign-in on every device.
#pragma once

#include <chrono>
#include <string>

#include "velto/signin/config.h"
#include "velto/signin/device_lock.h"
#include "velto/signin/http_client.h"
#include "velto/signin/marker.h"
#include "velto/signin/result.h"
#include "velto/signin/vault.h"

namespace velto::signin {

// Built by each user for the length of one operation and never shared between threads.
struct SigninStore {
  VaultTarget target;
  std::string dir;
  std::chrono::milliseconds lock_timeout = kLockTimeout;
  SigninClient client;
};

// The keyring target, signin_dir(), the 3-second lock time-out and the sign-in client.
SigninStore make_signin_store(const SigninConfig& config);

class SigninError {
 public:
  enum class Kind { Busy, Refused, NoVault, Other };

  static SigninError busy() { return SigninError(Kind::Busy, "busy"); }
  static SigninError refused() { return SigninError(Kind::Refused, "refused"); }
  static SigninError no_vault() { return SigninError(Kind::NoVault, "no-vault"); }
  // "unavailable", "bad-reply", "bad-token" or "bad-ticket".
  static SigninError other(std::string code) { return SigninError(Kind::Other, std::move(code)); }
  // Rejected: refused; Unavailable: "unavailable"; BadReply: "bad-reply".
  static SigninError from_net(const NetError& error);

  Kind kind() const { return kind_; }
  // The short code that callers report.
  const std::string& code() const { return code_; }

 private:
  SigninError(Kind kind, std::string code) : kind_(kind), code_(std::move(code)) {}
  Kind kind_;
  std::string code_;
};

inline RecordRead read_shared_record(const SigninStore& store) {
  return read_shared_record(store.target);
}

// Under the device lock: log out every device with the stored refresh token (its outcome is
// ignored), clear the record and write the signed-out marker. True when a record existed.
// Fails only with Busy or NoVault. before_marker hears the marker's new value before it is written.
Result<bool, SigninError> sign_out_everywhere(const SigninStore& store,
                                              const BeforeMarkerWrite& before_marker = {});

}  // namespace velto::signin
