// Shared set-up of the sign-in end-to-end tests: they run only inside with-keyring.sh, which
// gives them a private keyring (or none at all), never the user's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/fake_signin_service.h"
#include "support/test_support.h"
#include "velto/signin/record.h"
#include "velto/signin/store.h"
#include "velto/signin/vault.h"

namespace signin_e2e {

inline const std::string kRefresh = "Shared-Refresh_0123456789abcdef.xyz";

inline std::string mode() {
  const char* m = std::getenv("SIGNIN_E2E_MODE");
  return m ? m : "";
}

inline std::string valid_record_text(const std::string& token = kRefresh) {
  return velto::signin::encode_shared_record(*velto::signin::new_shared_record("user-42", token));
}

// secret-tool's view of the entry, as every other program of the platform would look it up.
inline std::string secret_tool_lookup() {
  const auto r = signin_test::run_program(
      "/bin/sh", {"sh", "-c", "secret-tool lookup service ir.velto.desktop.signin username shared"});
  return r.out;
}

class E2eTest : public ::testing::Test {
 protected:
  // "keyring" or "no-bus".
  explicit E2eTest(std::string wanted) : wanted_(std::move(wanted)) {}

  void SetUp() override {
    if (mode() != wanted_) GTEST_SKIP() << "runs only through with-keyring.sh (" << wanted_ << ")";
    env_.set("VELTO_SIGNIN_DIR", dir_ / "signin");
    env_.set("VELTO_SHARED_SIGNIN", std::nullopt);
    target_ = velto::signin::make_vault_target();
    if (wanted_ == "keyring") {
      ASSERT_TRUE(velto::signin::clear_shared_record(target_).ok);
    }
    const auto& pki = signin_test::test_pki();
    service_ = std::make_unique<signin_test::FakeSigninService>(pki.cert, pki.key);
  }

  velto::signin::SigninConfig config() const {
    return velto::signin::SigninConfig{service_->origin(), signin_test::test_pki().cert};
  }
  std::string folder() const { return dir_ / "signin"; }
  velto::signin::RecordReadKind read_kind() const {
    return velto::signin::read_shared_record(target_).kind;
  }

  std::string wanted_;
  signin_test::TempDir dir_;
  signin_test::ScopedEnv env_;
  velto::signin::VaultTarget target_;
  std::unique_ptr<signin_test::FakeSigninService> service_;
};

}  // namespace signin_e2e
