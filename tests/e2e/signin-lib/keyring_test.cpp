#include <chrono>
#include <string>

#include <sys/stat.h>

#include "e2e_fixture.h"
#include "velto/signin/marker.h"

using namespace std::chrono_literals;
using signin_e2e::kRefresh;
using signin_e2e::valid_record_text;
using velto::signin::RecordReadKind;

namespace {

class KeyringRecord : public signin_e2e::E2eTest {
 protected:
  KeyringRecord() : E2eTest("keyring") {}
};

TEST_F(KeyringRecord, StoreReadReplaceAndClear) {
  EXPECT_EQ(read_kind(), RecordReadKind::NoRecord);
  const std::string text = valid_record_text();
  ASSERT_TRUE(velto::signin::store_shared_record(target_, text).ok);
  auto read = velto::signin::read_shared_record(target_);
  ASSERT_EQ(read.kind, RecordReadKind::Record);
  EXPECT_EQ(read.record.user_id, "user-42");
  EXPECT_EQ(read.record.refresh_token, kRefresh);
  EXPECT_EQ(signin_e2e::secret_tool_lookup(), text);

  const std::string renewed = valid_record_text("Renewed-Token-0123456789");
  ASSERT_TRUE(velto::signin::store_shared_record(target_, renewed).ok);
  EXPECT_EQ(velto::signin::read_shared_record(target_).record.refresh_token, "Renewed-Token-0123456789");
  EXPECT_EQ(signin_e2e::secret_tool_lookup(), renewed);

  ASSERT_TRUE(velto::signin::clear_shared_record(target_).ok);
  EXPECT_EQ(read_kind(), RecordReadKind::NoRecord);
  EXPECT_EQ(signin_e2e::secret_tool_lookup(), "");
  EXPECT_TRUE(velto::signin::clear_shared_record(target_).ok);  // nothing to clear is fine
}

TEST_F(KeyringRecord, AnEntryStoredByAnotherProgramIsFound) {
  const std::string text = valid_record_text();
  const auto r = signin_test::run_program(
      "/bin/sh", {"sh", "-c",
                  "printf '%s' \"$1\" | secret-tool store --label=other service "
                  "ir.velto.desktop.signin username shared",
                  "sh", text});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto read = velto::signin::read_shared_record(target_);
  ASSERT_EQ(read.kind, RecordReadKind::Record);
  EXPECT_EQ(read.record.refresh_token, kRefresh);
  // Our store replaces that item's secret rather than adding a second entry.
  ASSERT_TRUE(
      velto::signin::store_shared_record(target_, valid_record_text("Mine-Token-0123456789ab")).ok);
  EXPECT_EQ(velto::signin::read_shared_record(target_).record.refresh_token, "Mine-Token-0123456789ab");
  ASSERT_TRUE(velto::signin::clear_shared_record(target_).ok);
  EXPECT_EQ(signin_e2e::secret_tool_lookup(), "");
}

TEST_F(KeyringRecord, TextsThatAreNoRecordStayInTheKeyringUntouched) {
  const std::string cases[] = {
      "",
      "null",
      "42",
      R"({"v":2,"user_id":"u","refresh_token":"0123456789abcdef"})",
      R"({"v":1,"user_id":"u","refresh_token":"0123456789abcdef"} trailing)",
      std::string(1 << 20, '['),  // deeply nested, 1 MiB
      "{\"pad\":\"" + std::string(1 << 20, 'x') + "\"}",  // huge, 1 MiB
      R"({"v":1,"user_id":"u","refresh_token":"0123456789abcdef","updated_at":1e999})",
  };
  for (const std::string& text : cases) {
    ASSERT_TRUE(velto::signin::store_shared_record(target_, text).ok);
    EXPECT_EQ(read_kind(), RecordReadKind::NoRecord) << signin_test::printable(text);
    if (text.size() < 1000) {
      EXPECT_EQ(signin_e2e::secret_tool_lookup(), text);
    }
  }
}

TEST_F(KeyringRecord, ASecretThatIsNotUtf8IsAKeyringFailure) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, "\xff\xfe{}").ok);
  EXPECT_EQ(read_kind(), RecordReadKind::KeyringFailure);
}

class SignOut : public signin_e2e::E2eTest {
 protected:
  SignOut() : E2eTest("keyring") {}
  std::chrono::milliseconds sign_out(bool expect_existed) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = velto::signin::sign_out_everywhere(velto::signin::make_signin_store(config()));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(result.ok()) << (result ? "" : result.error().code());
    if (result) {
      EXPECT_EQ(result.value(), expect_existed);
    }
    return took;
  }
};

TEST_F(SignOut, WithARecordLogsOutClearsAndWritesTheMarker) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  service_->answer("/api/auth/logout", {200, "{}"});
  const auto before = velto::signin::now_millis();
  sign_out(true);
  const auto seen = service_->received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/auth/logout");
  EXPECT_EQ(seen[0].body, R"({"everywhere":true,"refreshToken":")" + kRefresh + "\"}");
  EXPECT_EQ(read_kind(), RecordReadKind::NoRecord);
  EXPECT_GE(velto::signin::read_signed_out_at(folder()), before);
  EXPECT_FALSE(signin_test::path_exists(folder() + "/device.lock"));
}

TEST_F(SignOut, WithoutARecordMakesNoCallAndStillWritesTheMarker) {
  sign_out(false);
  EXPECT_TRUE(service_->received().empty());
  const auto first = velto::signin::read_signed_out_at(folder());
  EXPECT_GT(first, 0);
  sign_out(false);
  EXPECT_GT(velto::signin::read_signed_out_at(folder()), first);
}

TEST_F(SignOut, AServiceThatIsDownOrRefusesDoesNotStopIt) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  service_->answer("/api/auth/logout", {500, "oops"});
  sign_out(true);
  EXPECT_EQ(read_kind(), RecordReadKind::NoRecord);

  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  const auto marker = velto::signin::read_signed_out_at(folder());
  const auto& pki = signin_test::test_pki();
  const std::string down = "https://127.0.0.1:1";  // nothing listens there
  const auto result = velto::signin::sign_out_everywhere(
      velto::signin::make_signin_store(velto::signin::SigninConfig{down, pki.cert}));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result.value());
  EXPECT_EQ(read_kind(), RecordReadKind::NoRecord);
  EXPECT_GT(velto::signin::read_signed_out_at(folder()), marker);
}

TEST_F(SignOut, AnotherHoldersLockGivesBusyAndChangesNothing) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  signin_test::write_file(folder() + "/device.lock", "999\n");
  const auto start = std::chrono::steady_clock::now();
  const auto result = velto::signin::sign_out_everywhere(velto::signin::make_signin_store(config()));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "busy");
  EXPECT_GE(took, 2900ms);
  EXPECT_EQ(read_kind(), RecordReadKind::Record);
  EXPECT_EQ(velto::signin::read_signed_out_at(folder()), 0);
  EXPECT_TRUE(service_->received().empty());
  EXPECT_TRUE(signin_test::path_exists(folder() + "/device.lock"));
}

class NoKeyring : public signin_e2e::E2eTest {
 protected:
  NoKeyring() : E2eTest("no-bus") {}
};

TEST_F(NoKeyring, EveryOperationIsAKeyringFailureAndSignOutIsNoVault) {
  const auto read = velto::signin::read_shared_record(target_);
  EXPECT_EQ(read.kind, RecordReadKind::KeyringFailure);
  EXPECT_FALSE(read.message.empty());
  EXPECT_FALSE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  EXPECT_FALSE(velto::signin::clear_shared_record(target_).ok);

  const auto result = velto::signin::sign_out_everywhere(velto::signin::make_signin_store(config()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "no-vault");
  EXPECT_EQ(result.error().kind(), velto::signin::SigninError::Kind::NoVault);
  EXPECT_EQ(velto::signin::read_signed_out_at(folder()), 0);  // the marker is not written
  EXPECT_FALSE(signin_test::path_exists(folder() + "/device.lock"));
  EXPECT_TRUE(service_->received().empty());
}

}  // namespace
