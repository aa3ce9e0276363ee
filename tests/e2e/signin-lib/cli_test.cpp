#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "e2e_fixture.h"
#include "velto/signin/marker.h"

using namespace std::chrono_literals;
using signin_e2e::kRefresh;
using signin_e2e::valid_record_text;
using signin_test::RunResult;
using velto::signin::RecordReadKind;

namespace {

class CliTest : public signin_e2e::E2eTest {
 protected:
  explicit CliTest(std::string mode) : E2eTest(std::move(mode)) {}

  RunResult run(std::vector<std::string> argv,
                std::map<std::string, std::optional<std::string>> env = {}) {
    env.emplace("SIGNIN_TEST_ORIGIN", service_->origin());
    env.emplace("SIGNIN_TEST_CA_FILE", signin_test::test_pki().cert);
    RunResult r = signin_test::run_program(SIGNIN_CLI_DRIVER, argv, env);
    // Whatever happens, no secret reaches the terminal.
    EXPECT_EQ(r.out.find(kRefresh), std::string::npos);
    EXPECT_EQ(r.err.find(kRefresh), std::string::npos);
    return r;
  }
  static std::vector<std::string> args(std::vector<std::string> rest) {
    rest.insert(rest.begin(), SIGNIN_CLI_DRIVER);
    return rest;
  }
};

class Cli : public CliTest {
 protected:
  Cli() : CliTest("keyring") {}
};

TEST_F(Cli, StateReportsTheKeyring) {
  RunResult r = run(args({"--velto-signin-state"}));
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n");
  EXPECT_EQ(r.err, "");

  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  r = run(args({"https://app.velto.ir/x", "--velto-signin-state"}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed in\n");
  // The switch of the windows does not apply to the flags.
  r = run(args({"--velto-signin-state"}), {{"VELTO_SHARED_SIGNIN", "0"}});
  EXPECT_EQ(r.out, "shared sign-in: signed in\n");
  EXPECT_TRUE(service_->received().empty());
  EXPECT_FALSE(signin_test::path_exists(folder()));  // a query takes no lock
}

TEST_F(Cli, SignOutRemovesTheRecordEverywhere) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  service_->answer("/api/auth/logout", {200, "{}"});
  RunResult r = run(args({"--velto-signout"}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_kind(), RecordReadKind::NoRecord);
  const auto seen = service_->received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"everywhere":true,"refreshToken":")" + kRefresh + "\"}");
  const auto marker = velto::signin::read_signed_out_at(folder());
  EXPECT_GT(marker, 0);

  r = run(args({"--velto-signout", "--velto-signout"}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
  EXPECT_GT(velto::signin::read_signed_out_at(folder()), marker);
  EXPECT_EQ(service_->received().size(), 1u);
}

TEST_F(Cli, BothFlagsOnlyReportTheState) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  for (const auto& argv : {args({"--velto-signout", "--velto-signin-state"}),
                           args({"--velto-signin-state", "x", "--velto-signout"})}) {
    const RunResult r = run(argv);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed in\n");
  }
  EXPECT_EQ(read_kind(), RecordReadKind::Record);
  EXPECT_EQ(velto::signin::read_signed_out_at(folder()), 0);
}

TEST_F(Cli, NearMissesStartTheProgram) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  for (const char* near :
       {"--Velto-signout", "--velto-signout=1", "--velto-signin-state=yes", "-velto-signout",
        "--velto-signout ", "--VELTO-SIGNIN-STATE", "velto-signout"}) {
    const RunResult r = run(args({near}));
    EXPECT_EQ(r.code, 0) << near;
    EXPECT_EQ(r.out, "program started\n") << near;
  }
  EXPECT_EQ(read_kind(), RecordReadKind::Record);
}

TEST_F(Cli, TheProgramNameIsScannedToo) {
  const RunResult r = run({"--velto-signin-state"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n");
}

TEST_F(Cli, SignOutWhileAnotherProgramHoldsTheLockFailsBusy) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  signin_test::write_file(folder() + "/device.lock", "1\n");
  const RunResult r = run(args({"--velto-signout"}));
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_GE(r.elapsed, 2900ms);
  EXPECT_EQ(read_kind(), RecordReadKind::Record);
}

class CliNoKeyring : public CliTest {
 protected:
  CliNoKeyring() : CliTest("no-bus") {}
};

TEST_F(CliNoKeyring, StateIsSignedOutAndSignOutFailsNoVault) {
  RunResult r = run(args({"--velto-signin-state"}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n");
  r = run(args({"--velto-signout"}));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_EQ(velto::signin::read_signed_out_at(folder()), 0);
}

#ifdef VELTO_PROGRAM
// The shell itself: the flags answer before any window or display is needed.
TEST_F(Cli, TheShellAnswersTheFlagsWithoutAWindow) {
  ASSERT_TRUE(velto::signin::store_shared_record(target_, valid_record_text()).ok);
  std::map<std::string, std::optional<std::string>> env{{"DISPLAY", std::nullopt},
                                                        {"WAYLAND_DISPLAY", std::nullopt}};
  RunResult r = signin_test::run_program(VELTO_PROGRAM, {VELTO_PROGRAM, "--velto-signin-state"}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "shared sign-in: signed in\n");
  // Without a record no call goes out, whatever platform this build names.
  ASSERT_TRUE(velto::signin::clear_shared_record(target_).ok);
  r = signin_test::run_program(VELTO_PROGRAM, {VELTO_PROGRAM, "--velto-signout"}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
  EXPECT_GT(velto::signin::read_signed_out_at(folder()), 0);
}
#endif

}  // namespace
