// The start-up hand-off: every outcome, what the record holds afterwards, the lock across both
// service calls, and the marker read before the lock.
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "signin/startup_handoff.h"
#include "signin_app_fixture.h"

namespace signin_app_test {
namespace {

using namespace std::chrono_literals;
using velto::signin::start_shared_session;

// Both the input and the fallback result: a returned page equal to it means own sign-in, any other
// page means a hand-off.
const std::string kStart = "https://app.velto.localhost/app/ko-sketch?standalone=1&sv=1.1.0.10";

// Tests compare this for equality, so wording, brackets and the final newline must match what
// start_shared_session logs.
std::string own_signin_line(const std::string& word) {
  return "[velto-signin] start: own sign-in (" + word + ")\n";
}

// Test names stay short: each case runs in a folder named after it, and the keyring's socket
// path under it has a length limit.
class Startup : public SigninAppTest {};

// Switched off: the start address, and nothing touched.
TEST_F(Startup, Off) {
  // A marker other than 0, so a read would show in LAST_SIGNED_OUT_AT. The check for 0 below needs
  // that global to be 0 when the case starts.
  write_marker(77);
  ::setenv("VELTO_SHARED_SIGNIN", " 0 ", 1);
  // With a record and a working service in place, only the switch can explain the start address
  // coming back.
  seed_record();
  route_good_service();
  StderrCapture err;
  EXPECT_EQ(start_shared_session(kStart, config()), kStart);
  err.restore();
  EXPECT_EQ(err.signin_lines(), "[velto-signin] start: off\n");
  EXPECT_EQ(all_calls(), 0u);
  EXPECT_FALSE(fs::exists(lock_path()));
  EXPECT_EQ(velto::signin::LAST_SIGNED_OUT_AT.load(), 0) << "nothing is read when the switch is off";
  // ASSERT leaves the test on failure, so the arrow below never reaches into an empty result.
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
}

// What the keyring must hold after a fallback. Unchanged means the old refresh token stayed and no
// ticket was asked for. Cleared means the service refused the session, at either call. Renewed
// means the refresh worked and its new token was stored before the ticket step failed.
enum class After { Absent, Unchanged, Cleared, Renewed };

struct FallbackCase {
  const char* name;
  bool seeded;
  std::vector<std::pair<std::string, Response>> routes;  // on top of the good service
  const char* word;
  After after;
  // Last and defaulted, so that rows can leave it out; only service_down sets it.
  bool unreachable = false;
};

// Takes the text as it is, so a row can answer with HTML, an empty body or JSON of the wrong
// shape.
Response body(int status, std::string text) {
  Response r;
  r.status = status;
  r.body = std::move(text);
  r.content_type = "application/json";
  return r;
}

std::vector<FallbackCase> fallbacks() {
  // Well-formed JSON with both fields, about 2 MiB long. The row expects offline, not the no-vault
  // that the unacceptable refresh tokens further down give.
  const std::string huge =
      "{\"token\":\"a\",\"refreshToken\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
  // A 401 or 403 is a refusal and clears the record; the other failing statuses, and a 200 with an
  // unusable body, count as offline and keep it. A well-formed refresh answer whose new token has
  // a space or is too short gives no-vault, and the old token stays. For tickets, 15 characters
  // are too few, while the 19-digit one fails for being a JSON number, not for its length.
  return {
      {"no_record", false, {}, "no-record", After::Absent},
      {"refresh_401", true, {{"/api/auth/refresh", body(401, "{}")}}, "refused", After::Cleared},
      {"refresh_403", true, {{"/api/auth/refresh", body(403, "{}")}}, "refused", After::Cleared},
      {"service_down", true, {}, "offline", After::Unchanged, true},
      {"refresh_500", true, {{"/api/auth/refresh", body(500, "{}")}}, "offline", After::Unchanged},
      {"refresh_404", true, {{"/api/auth/refresh", body(404, "")}}, "offline", After::Unchanged},
      {"refresh_not_json",
       true,
       {{"/api/auth/refresh", body(200, "<html>ok</html>")}},
       "offline",
       After::Unchanged},
      {"refresh_array",
       true,
       {{"/api/auth/refresh", body(200, R"(["a","b"])")}},
       "offline",
       After::Unchanged},
      {"refresh_types",
       true,
       {{"/api/auth/refresh", body(200, R"({"token":1,"refreshToken":"x"})")}},
       "offline",
       After::Unchanged},
      {"refresh_no_token",
       true,
       {{"/api/auth/refresh", body(200, R"({"refreshToken":"New-Refresh_fedcba98"})")}},
       "offline",
       After::Unchanged},
      {"refresh_huge", true, {{"/api/auth/refresh", body(200, huge)}}, "offline", After::Unchanged},
      {"new_token_space",
       true,
       {{"/api/auth/refresh", body(200, R"({"token":"a","refreshToken":"has a space 0123456789"})")}},
       "no-vault",
       After::Unchanged},
      {"new_token_short",
       true,
       {{"/api/auth/refresh", body(200, R"({"token":"a","refreshToken":"short"})")}},
       "no-vault",
       After::Unchanged},
      {"ticket_500", true, {{"/api/sso/ticket", body(500, "{}")}}, "offline", After::Renewed},
      {"ticket_401", true, {{"/api/sso/ticket", body(401, "{}")}}, "refused", After::Cleared},
      {"ticket_15_bytes",
       true,
       {{"/api/sso/ticket", body(200, R"({"ticket":"123456789012345"})")}},
       "offline",
       After::Renewed},
      {"ticket_number",
       true,
       {{"/api/sso/ticket", body(200, R"({"ticket":1234567890123456789})")}},
       "offline",
       After::Renewed},
  };
}

// SigninAppTest already brings the test base class, so the parameter comes in through
// WithParamInterface.
class Fallback : public SigninAppTest, public ::testing::WithParamInterface<FallbackCase> {};

// The start address, the reason logged, the lock released, the record as the outcome leaves it.
TEST_P(Fallback, Start) {
  const FallbackCase& c = GetParam();
  write_marker(1234);
  if (c.seeded) seed_record();
  route_good_service();
  // Set after the good service, because the row's answer for the same path has to be the one that
  // counts.
  for (const auto& [path, response] : c.routes) server_->route("POST", path, response);

  StderrCapture err;
  const std::string page = start_shared_session(kStart, c.unreachable ? unreachable_config() : config());
  err.restore();

  EXPECT_EQ(page, kStart);
  EXPECT_EQ(err.signin_lines(), own_signin_line(c.word));
  EXPECT_FALSE(fs::exists(lock_path()));
  // Holds for all rows, the one without a record and the one without a service included: the
  // marker is read whatever the outcome.
  EXPECT_EQ(velto::signin::LAST_SIGNED_OUT_AT.load(), 1234);
  EXPECT_EQ(calls("/api/sso/session"), 0u);
  const auto record = stored();
  switch (c.after) {
    case After::Absent:
      EXPECT_FALSE(record);
      // Without a record there is no refresh token to send, so the service must not be contacted
      // at all.
      EXPECT_EQ(all_calls(), 0u);
      break;
    case After::Cleared: EXPECT_FALSE(record) << "a refused session is not kept"; break;
    case After::Unchanged:
      ASSERT_TRUE(record);
      EXPECT_EQ(record->refresh_token, kOldRefresh);
      // The start has to stop at the failed refresh or the unusable new token, before the ticket
      // step.
      EXPECT_EQ(calls("/api/sso/ticket"), 0u);
      break;
    case After::Renewed:
      ASSERT_TRUE(record);
      // The new token must be in the record although the start as a whole fell back.
      EXPECT_EQ(record->refresh_token, kNewRefresh);
      EXPECT_EQ(record->user_id, "user-7");
      break;
  }
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(At, Fallback, ::testing::ValuesIn(fallbacks()),
                         [](const auto& info) { return std::string(info.param.name); });

// Success: the hand-off address with the encoded ticket and path, fragment kept.
TEST_F(Startup, Handoff) {
  write_marker(55);
  seed_record();
  route_good_service();
  const std::string start = kStart + "#frag";
  // Lower bound for updated_at, which must come from this run.
  const auto before = velto::signin::now_millis();

  StderrCapture err;
  const std::string page = start_shared_session(start, config());
  err.restore();

  // In the ticket + / = become %2B %2F %3D while ~ stays; in next the path's own ? & = # are
  // encoded too, so the address has just two parameters.
  EXPECT_EQ(page, server_->origin() +
                      "/api/sso/session?ticket=ticket%2Bone%2Ftwo%3Dthree~0123456789"
                      "&next=%2Fapp%2Fko-sketch%3Fstandalone%3D1%26sv%3D1.1.0.10%23frag");
  EXPECT_EQ(err.signin_lines(), "[velto-signin] start: shared session \xE2\x86\x92 ticket hand-off\n");
  // Searched in the whole captured text, not just the sign-in lines. The hand-off path is on the
  // list because an address logged with it would carry the ticket.
  for (const std::string& secret :
       {kOldRefresh, kNewRefresh, kAccess, kTicket, std::string("/api/sso/session")}) {
    EXPECT_EQ(err.text().find(secret), std::string::npos) << secret;
  }

  const auto refresh = server_->requests("POST", "/api/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  // Compared as parsed JSON, so spacing is free here; the ticket body below is compared byte for
  // byte.
  EXPECT_EQ(json::parse(refresh[0].body), json({{"refreshToken", kOldRefresh}}));
  const auto ticket = server_->requests("POST", "/api/sso/ticket");
  ASSERT_EQ(ticket.size(), 1u);
  // The bearer is the access token from the refresh answer, which is why the refresh has to come
  // first.
  EXPECT_EQ(ticket[0].header("Authorization").value_or(""), "Bearer " + kAccess);
  EXPECT_EQ(ticket[0].body, R"({"panel":"lumo-desktop"})");
  EXPECT_EQ(calls("/api/sso/client-session"), 0u);

  const auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user_id, "user-7");
  EXPECT_EQ(record->refresh_token, kNewRefresh);
  EXPECT_GE(record->updated_at, before);
  EXPECT_FALSE(fs::exists(lock_path()));
  EXPECT_EQ(velto::signin::LAST_SIGNED_OUT_AT.load(), 55);
}

// A ticket with characters outside the safe set cannot add to the hand-off address's query.
TEST_F(Startup, OddTicket) {
  seed_record();
  route_good_service();
  server_->route("POST", "/api/sso/ticket",
                 Response::json({{"ticket", "a b&next=//evil.example#\xC3\xA9-0123456789"}}));
  StderrCapture err;
  const std::string page = start_shared_session(kStart, config());
  err.restore();
  // Left raw, the ticket's & and = would start a second next parameter and its # would cut the
  // address off. The two UTF-8 bytes of the accented letter are encoded one by one.
  EXPECT_EQ(page, server_->origin() +
                      "/api/sso/session?ticket=a%20b%26next%3D%2F%2Fevil.example%23%C3%A9-0123456789"
                      "&next=%2Fapp%2Fko-sketch%3Fstandalone%3D1%26sv%3D1.1.0.10");
}

// The lock is held across both service calls.
TEST_F(Startup, LockAcrossCalls) {
  seed_record();
  route_good_service();
  // Keeps a call open for 400 ms, time enough to look at the lock file once the request has been
  // seen.
  auto slow = [](Response r) {
    r.delay = 400ms;
    return r;
  };
  server_->route("POST", "/api/auth/refresh",
                 slow(Response::json({{"token", kAccess}, {"refreshToken", kNewRefresh}})));
  server_->route("POST", "/api/sso/ticket", slow(Response::json({{"ticket", kTicket}})));

  StderrCapture err;
  // Runs on a thread of its own; a deferred call would not start before get(). If an ASSERT leaves
  // early, the future's destructor still waits for the thread, which uses locals by reference.
  auto page = std::async(std::launch::async, [&] { return start_shared_session(kStart, config()); });
  ASSERT_TRUE(server_->wait_for_request("POST", "/api/auth/refresh", 10s));
  EXPECT_TRUE(fs::exists(lock_path())) << "during the refresh call";
  ASSERT_TRUE(server_->wait_for_request("POST", "/api/sso/ticket", 10s));
  EXPECT_TRUE(fs::exists(lock_path())) << "during the ticket call";
  // Waits for the start to finish, so the lock check below looks at the state after it. A page
  // other than kStart shows that both calls succeeded.
  EXPECT_NE(page.get(), kStart);
  err.restore();
  EXPECT_FALSE(fs::exists(lock_path()));
}

// A fresh lock of another holder: busy after about 3 s; the marker was read before.
TEST_F(Startup, Busy) {
  write_marker(99);
  seed_record();
  route_good_service();
  hold_lock();
  StderrCapture err;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(start_shared_session(kStart, config()), kStart);
  const auto waited = std::chrono::steady_clock::now() - t0;
  err.restore();
  EXPECT_EQ(err.signin_lines(), own_signin_line("busy"));
  // A lower bound only, a little under the time-out, so a slow machine cannot fail it.
  EXPECT_GE(waited, 2900ms);
  EXPECT_EQ(all_calls(), 0u);
  EXPECT_TRUE(fs::exists(lock_path())) << "another holder's lock is left alone";
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
  EXPECT_EQ(velto::signin::LAST_SIGNED_OUT_AT.load(), 99) << "the marker is read before the lock";
}

// The choice is a virtual hook of the fixture, so it needs a class of its own and not a line in
// the test body.
class NoKeyringStart : public SigninAppTest {
  bool wants_no_keyring() const override { return true; }
};

// An unreachable keyring: no-vault.
TEST_F(NoKeyringStart, NoVault) {
  route_good_service();
  StderrCapture err;
  EXPECT_EQ(start_shared_session(kStart, config()), kStart);
  err.restore();
  EXPECT_EQ(err.signin_lines(), own_signin_line("no-vault"));
  // A new token that is turned down also logs no-vault, but after a refresh call; here the start
  // ends before any request.
  EXPECT_EQ(all_calls(), 0u);
  EXPECT_FALSE(fs::exists(lock_path()));
}

}  // namespace
}  // namespace signin_app_test
