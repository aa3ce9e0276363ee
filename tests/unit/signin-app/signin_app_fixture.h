// Shared set-up of the in-process sign-in tests: a sign-in folder and a fake sign-in service of
// the test's own, a keyring that starts empty, and the process-wide marker memory at 0.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_env.h"
#include "fake_platform.h"
#include "signin/signed_out_watch.h"
#include "velto/signin/config.h"
#include "velto/signin/folder.h"
#include "velto/signin/marker.h"
#include "velto/signin/record.h"
#include "velto/signin/vault.h"

namespace signin_app_test {

namespace fs = std::filesystem;
using nlohmann::json;
using velto::test::Response;

inline const std::string kOldRefresh = "Old-Refresh_0123456789abcdef";
inline const std::string kNewRefresh = "New-Refresh_fedcba9876543210";
inline const std::string kAccess = "access-token-ABCDEF";
inline const std::string kTicket = "ticket+one/two=three~0123456789";

// Everything the program writes to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    path_ = velto::test::e2e_dir() + "/stderr-" + std::to_string(++counter_) + ".txt";
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Only the sign-in's own lines: the libraries may warn on standard error of their own accord.
  std::string signin_lines() const {
    std::istringstream in(text());
    std::string out, line;
    while (std::getline(in, line)) {
      if (line.rfind("[velto-signin] ", 0) == 0) out += line + "\n";
    }
    return out;
  }
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  static inline std::atomic<int> counter_{0};
  std::string path_;
  int saved_ = -1;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SigninAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VELTO_E2E_DIR") == nullptr) {
      GTEST_SKIP() << "runs through CTest, which gives it a keyring of its own";
    }
    if (no_keyring() != wants_no_keyring()) GTEST_SKIP() << "runs in the other keyring mode";
    dir_ = velto::test::e2e_dir() + "/signin-" + std::to_string(::getpid());
    fs::remove_all(dir_);
    ::setenv("VELTO_SIGNIN_DIR", dir_.c_str(), 1);
    ::unsetenv("VELTO_SHARED_SIGNIN");
    velto::signin::LAST_SIGNED_OUT_AT = 0;
    server_ = std::make_unique<velto::test::FakePlatform>(velto::test::test_cert_file(),
                                                          velto::test::test_key_file());
    if (!no_keyring()) {
      ASSERT_TRUE(velto::signin::clear_shared_record(target()).ok) << "the test keyring must answer";
    }
  }

  static bool no_keyring() { return std::getenv("SIGNIN_APP_NO_KEYRING") != nullptr; }
  // The NoKeyring fixtures run only where the session bus leads nowhere.
  virtual bool wants_no_keyring() const { return false; }

  velto::signin::SigninConfig config() const {
    return velto::signin::SigninConfig{server_->origin(), velto::test::test_cert_file()};
  }
  // A client pointed at a port where nobody listens.
  static velto::signin::SigninConfig unreachable_config() {
    return velto::signin::SigninConfig{"https://127.0.0.1:9", velto::test::test_cert_file()};
  }
  static velto::signin::VaultTarget target() { return velto::signin::make_vault_target(); }

  void seed_record(const std::string& refresh = kOldRefresh, const std::string& user = "user-7") {
    auto record = velto::signin::new_shared_record(user, refresh);
    ASSERT_TRUE(record);
    ASSERT_TRUE(
        velto::signin::store_shared_record(target(), velto::signin::encode_shared_record(*record)).ok);
  }
  std::optional<velto::signin::SharedRecord> stored() const {
    auto read = velto::signin::read_shared_record(target());
    if (read.kind != velto::signin::RecordReadKind::Record) return std::nullopt;
    return read.record;
  }

  std::string lock_path() const { return dir_ + "/device.lock"; }
  std::string marker_path() const { return dir_ + "/signed-out-at"; }
  void write_marker(std::int64_t value) {
    fs::create_directories(dir_);
    std::ofstream(marker_path()) << value << "\n";
  }
  // A fresh lock file of another holder.
  void hold_lock() {
    fs::create_directories(dir_);
    std::ofstream(lock_path()) << "999999\n";
  }

  // The sign-in service's usual good answers.
  void route_good_service() {
    server_->route("POST", "/api/auth/refresh",
                   Response::json({{"token", kAccess}, {"refreshToken", kNewRefresh}}));
    server_->route("POST", "/api/sso/ticket", Response::json({{"ticket", kTicket}}));
    server_->route(
        "POST", "/api/sso/client-session",
        Response::json(
            {{"user", {{"id", "user-9"}}}, {"token", "session-access"}, {"refreshToken", kNewRefresh}}));
  }
  std::size_t calls(const std::string& path) const { return server_->requests("POST", path).size(); }
  std::size_t all_calls() const { return server_->requests().size(); }

  std::string dir_;
  std::unique_ptr<velto::test::FakePlatform> server_;
};

}  // namespace signin_app_test
