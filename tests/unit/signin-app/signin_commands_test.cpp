// The sign-in commands and their jobs, in process: the own-page refusal before anything else,
// the switch, the codes of every failure, the record never changed by a failed publish, and
// concurrent publishes serialised by the device lock.
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "signin/signin_commands.h"
#include "signin/signin_jobs.h"
#include "signin_app_fixture.h"

namespace signin_app_test {
namespace {

using namespace std::chrono_literals;
using velto::CommandResult;
namespace si = velto::signin;

const webshell::Window kNoWindow{};
// The dispatcher's own-page verdict on the caller.
constexpr bool own = true;
constexpr bool foreign = false;
const std::string kPage = "https://app.velto.localhost/app/ko-sketch";

std::string describe(const CommandResult& r) {
  return r.is_ok() ? r.value().dump() : "error " + r.error();
}
void expect_value(const CommandResult& r, const json& value) {
  ASSERT_TRUE(r.is_ok()) << describe(r);
  EXPECT_EQ(r.value(), value);
}
void expect_error(const CommandResult& r, const std::string& text) {
  ASSERT_FALSE(r.is_ok()) << describe(r);
  EXPECT_EQ(r.error(), text);
}

// Test names stay short: each case runs in a folder named after it, and the keyring's socket
// path under it has a length limit.
class Cmd : public SigninAppTest {
 protected:
  // Nothing was read from or written to the folder or the service.
  void expect_untouched() {
    EXPECT_FALSE(fs::exists(dir_)) << "the sign-in folder was made";
    EXPECT_EQ(all_calls(), 0u);
  }
};

// A foreign page is refused before anything is read or written.
TEST_F(Cmd, ForeignPage) {
  seed_record();
  route_good_service();
  StderrCapture err;
  expect_error(si::velto_signin_state(kNoWindow, foreign), "no");
  expect_error(si::velto_signin_mint(kNoWindow, foreign, kAccess, config()), "no");
  expect_error(si::velto_signin_share(kNoWindow, foreign, kTicket, config()), "no");
  expect_error(
      si::velto_signin_forget_here(kNoWindow, foreign, kPage, "https://app.velto.localhost/", config()),
      "no");
  err.restore();
  EXPECT_EQ(err.signin_lines(), "") << "a refusal logs nothing";
  expect_untouched();
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
}

// Switched off, every command answers false and touches nothing.
TEST_F(Cmd, SwitchOff) {
  ::setenv("VELTO_SHARED_SIGNIN", "0", 1);
  seed_record();
  route_good_service();
  StderrCapture err;
  expect_value(si::velto_signin_state(kNoWindow, own), {{"signed_in", false}});
  expect_value(si::velto_signin_mint(kNoWindow, own, kAccess, config()), false);
  expect_value(si::velto_signin_share(kNoWindow, own, kTicket, config()), false);
  expect_value(si::velto_signin_forget(config()), false);
  err.restore();
  EXPECT_EQ(err.signin_lines(), "");
  expect_untouched();
  EXPECT_TRUE(stored());
}

// forget_here switched off still takes the marker into account.
TEST_F(Cmd, ForgetHereOff) {
  ::setenv("VELTO_SHARED_SIGNIN", "0", 1);
  write_marker(4321);
  seed_record();
  StderrCapture err;
  expect_value(
      si::velto_signin_forget_here(kNoWindow, own, kPage, "https://app.velto.localhost/", config()),
      false);
  err.restore();
  EXPECT_EQ(err.signin_lines(), "[velto-signin] forget: this app clears its cookies now\n");
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 4321);
  EXPECT_TRUE(stored()) << "no sign-out happens with the switch off";
  EXPECT_EQ(read_text(marker_path()), "4321\n");
}

// The state follows the keyring.
TEST_F(Cmd, State) {
  expect_value(si::velto_signin_state(kNoWindow, own), {{"signed_in", false}});
  seed_record();
  expect_value(si::velto_signin_state(kNoWindow, own), {{"signed_in", true}});
  EXPECT_FALSE(fs::exists(dir_)) << "the state takes no lock";
  EXPECT_EQ(all_calls(), 0u);
}

// A blank token is bad-token, without lock or call.
TEST_F(Cmd, BlankToken) {
  route_good_service();
  for (const std::string blank : {"", "   ", "\t\n ", "\xE2\x80\x83"}) {
    StderrCapture err;
    expect_error(si::velto_signin_mint(kNoWindow, own, blank, config()), "bad-token");
    err.restore();
    EXPECT_EQ(err.signin_lines(), "[velto-signin] mint: bad-token\n");
  }
  expect_untouched();
}

// A padded token is sent as given; the record is written.
TEST_F(Cmd, PaddedToken) {
  route_good_service();
  StderrCapture err;
  // Leading spaces only: a receiver drops white space at the end of a header value.
  expect_value(si::velto_signin_mint(kNoWindow, own, "  " + kAccess, config()), true);
  err.restore();
  EXPECT_EQ(err.signin_lines(), "[velto-signin] mint: shared record written\n");
  const auto ticket = server_->requests("POST", "/api/sso/ticket");
  ASSERT_EQ(ticket.size(), 1u);
  EXPECT_EQ(ticket[0].header("Authorization").value_or(""), "Bearer   " + kAccess);
  const auto redeem = server_->requests("POST", "/api/sso/client-session");
  ASSERT_EQ(redeem.size(), 1u);
  EXPECT_EQ(json::parse(redeem[0].body), json({{"ticket", kTicket}}));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->user_id, "user-9");
  EXPECT_EQ(stored()->refresh_token, kNewRefresh);
  EXPECT_FALSE(fs::exists(lock_path()));
  for (const std::string& secret : {kAccess, kTicket, kNewRefresh})
    EXPECT_EQ(err.text().find(secret), std::string::npos);
}

// share redeems the ticket exactly as given.
TEST_F(Cmd, Share) {
  route_good_service();
  StderrCapture err;
  expect_value(si::velto_signin_share(kNoWindow, own, " " + kTicket, config()), true);
  err.restore();
  EXPECT_EQ(err.signin_lines(), "[velto-signin] adopt: shared record written\n");
  EXPECT_EQ(calls("/api/sso/ticket"), 0u);
  const auto redeem = server_->requests("POST", "/api/sso/client-session");
  ASSERT_EQ(redeem.size(), 1u);
  EXPECT_EQ(json::parse(redeem[0].body), json({{"ticket", " " + kTicket}}));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->user_id, "user-9");

  StderrCapture blank;
  expect_error(si::velto_signin_share(kNoWindow, own, " \t", config()), "bad-ticket");
  blank.restore();
  EXPECT_EQ(blank.signin_lines(), "[velto-signin] adopt: bad-ticket\n");
}

struct PublishFailure {
  const char* name;
  const char* path;
  Response answer;
  const char* code;
};

Response reply(int status, std::string text) {
  Response r;
  r.status = status;
  r.body = std::move(text);
  r.content_type = "application/json";
  return r;
}

std::vector<PublishFailure> publish_failures() {
  const std::string huge = "{\"ticket\":\"" + std::string(2 * 1024 * 1024, 't') + "\"}";
  return {
      {"ticket_401", "/api/sso/ticket", reply(401, "{}"), "refused"},
      {"ticket_403", "/api/sso/ticket", reply(403, "{}"), "refused"},
      {"ticket_500", "/api/sso/ticket", reply(500, "{}"), "unavailable"},
      {"ticket_not_json", "/api/sso/ticket", reply(200, "ticket=abc"), "bad-reply"},
      {"ticket_array", "/api/sso/ticket", reply(200, R"(["0123456789abcdef0"])"), "bad-reply"},
      {"ticket_number", "/api/sso/ticket", reply(200, R"({"ticket":12345678901234567})"), "bad-reply"},
      {"ticket_huge", "/api/sso/ticket", reply(200, huge), "bad-reply"},
      {"session_403", "/api/sso/client-session", reply(403, "{}"), "refused"},
      {"session_502", "/api/sso/client-session", reply(502, "{}"), "unavailable"},
      {"session_id_number", "/api/sso/client-session",
       reply(200, R"({"user":{"id":7},"token":"t","refreshToken":"New-Refresh_fedcba9876543210"})"),
       "bad-reply"},
      {"session_id_empty", "/api/sso/client-session",
       reply(200, R"({"user":{"id":""},"token":"t","refreshToken":"New-Refresh_fedcba9876543210"})"),
       "bad-reply"},
      {"session_no_refresh", "/api/sso/client-session", reply(200, R"({"user":{"id":"u"},"token":"t"})"),
       "bad-reply"},
      {"session_id_dot", "/api/sso/client-session",
       reply(200,
             R"({"user":{"id":"user.9"},"token":"t","refreshToken":"New-Refresh_fedcba9876543210"})"),
       "no-vault"},
      {"session_token_quote", "/api/sso/client-session",
       reply(200, R"({"user":{"id":"u"},"token":"t","refreshToken":"New-Refresh\"fedcba9876543210"})"),
       "no-vault"},
      {"session_token_long", "/api/sso/client-session",
       reply(200, "{\"user\":{\"id\":\"u\"},\"token\":\"t\",\"refreshToken\":\"" +
                      std::string(4097, 'r') + "\"}"),
       "no-vault"},
  };
}

class Publish : public Cmd, public ::testing::WithParamInterface<PublishFailure> {};

// A failed publish answers its code, logs it and leaves the record.
TEST_P(Publish, Fails) {
  const PublishFailure& c = GetParam();
  seed_record();
  route_good_service();
  server_->route("POST", c.path, c.answer);
  StderrCapture err;
  expect_error(si::velto_signin_mint(kNoWindow, own, kAccess, config()), c.code);
  err.restore();
  EXPECT_EQ(err.signin_lines(), std::string("[velto-signin] mint: ") + c.code + "\n");
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
  EXPECT_EQ(stored()->user_id, "user-7");
  EXPECT_FALSE(fs::exists(lock_path()));

  if (std::string(c.path) == "/api/sso/client-session") {
    StderrCapture adopt;
    expect_error(si::velto_signin_share(kNoWindow, own, kTicket, config()), c.code);
    adopt.restore();
    EXPECT_EQ(adopt.signin_lines(), std::string("[velto-signin] adopt: ") + c.code + "\n");
    EXPECT_EQ(stored()->refresh_token, kOldRefresh);
  }
}

INSTANTIATE_TEST_SUITE_P(R, Publish, ::testing::ValuesIn(publish_failures()),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts from the page that break what a header or a record may hold: a token with a line break
// cannot form its header, so nothing is sent; a ticket with quotes and non-ASCII letters travels
// as a JSON string; neither changes the record.
TEST_F(Cmd, OddTexts) {
  seed_record();
  route_good_service();
  expect_error(si::velto_signin_mint(kNoWindow, own, "tok\r\nX-Injected: 1", config()), "unavailable");
  EXPECT_EQ(all_calls(), 0u);
  server_->route("POST", "/api/sso/client-session", Response::json({{"error", "no"}}, 401));
  const std::string odd = "\"quoted\" \xC3\xA9t\xC3\xA9 \\ ticket";
  expect_error(si::velto_signin_share(kNoWindow, own, odd, config()), "refused");
  const auto redeem = server_->requests("POST", "/api/sso/client-session");
  ASSERT_EQ(redeem.size(), 1u);
  EXPECT_EQ(json::parse(redeem[0].body), json({{"ticket", odd}}));
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
}

// An unreachable service is unavailable.
TEST_F(Cmd, Unreachable) {
  seed_record();
  expect_error(si::velto_signin_mint(kNoWindow, own, kAccess, unreachable_config()), "unavailable");
  expect_error(si::velto_signin_share(kNoWindow, own, kTicket, unreachable_config()), "unavailable");
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
}

// A reply that never finishes is bad-reply within its body limit.
TEST_F(Cmd, Stalled) {
  seed_record();
  route_good_service();
  Response stalled = Response::json({{"ticket", kTicket}});
  stalled.body_before_stall = "{\"tick";
  stalled.stall = std::chrono::milliseconds(-1);
  server_->route("POST", "/api/sso/ticket", stalled);
  // The stall never ends, so only a limit of the client can end the call: with the configured
  // certificate that is the sign-in client (not the fallback), whose only limit once the headers
  // are in is the body's (SigninClientLimits.PhaseDeadline has the exact time points).
  ASSERT_FALSE(si::build_signin_client(config()).fallback);
  expect_error(si::velto_signin_mint(kNoWindow, own, kAccess, config()), "bad-reply");
  EXPECT_FALSE(fs::exists(lock_path())) << "the lock goes with the failed job";
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
}

// A held lock is busy.
TEST_F(Cmd, Busy) {
  seed_record();
  route_good_service();
  hold_lock();
  StderrCapture err;
  expect_error(si::velto_signin_mint(kNoWindow, own, kAccess, config()), "busy");
  expect_error(si::velto_signin_forget(config()), "busy");
  err.restore();
  EXPECT_EQ(err.signin_lines(), "[velto-signin] mint: busy\n[velto-signin] forget: busy\n");
  EXPECT_EQ(all_calls(), 0u);
  EXPECT_EQ(stored()->refresh_token, kOldRefresh);
}

// forget twice: the record goes, then none is found; the marker grows each time.
TEST_F(Cmd, ForgetTwice) {
  seed_record();
  route_good_service();
  server_->route("POST", "/api/auth/logout", Response::json(json::object()));
  write_marker(velto::signin::now_millis() + 3'600'000);  // ahead of the clock
  const auto first_marker = si::read_signed_out_at(dir_);

  StderrCapture err;
  expect_value(si::velto_signin_forget(config()), true);
  const auto second_marker = si::read_signed_out_at(dir_);
  expect_value(si::velto_signin_forget(config()), false);
  const auto third_marker = si::read_signed_out_at(dir_);
  err.restore();

  EXPECT_EQ(err.signin_lines(),
            "[velto-signin] forget: record removed\n[velto-signin] forget: no record\n");
  EXPECT_FALSE(stored());
  EXPECT_EQ(second_marker, first_marker + 1);
  EXPECT_EQ(third_marker, second_marker + 1);
  const auto logout = server_->requests("POST", "/api/auth/logout");
  ASSERT_EQ(logout.size(), 1u) << "no record, no logout call";
  EXPECT_EQ(logout[0].body, R"({"everywhere":true,"refreshToken":")" + kOldRefresh + "\"}");
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 0) << "the plain forget leaves the marker to the watch";
}

// forget_here takes its own marker into account.
TEST_F(Cmd, ForgetHere) {
  seed_record();
  server_->route("POST", "/api/auth/logout", Response::json(json::object()));
  StderrCapture err;
  expect_value(
      si::velto_signin_forget_here(kNoWindow, own, kPage, "https://app.velto.localhost/", config()),
      true);
  err.restore();
  EXPECT_EQ(
      err.signin_lines(),
      "[velto-signin] forget: record removed\n[velto-signin] forget: this app clears its cookies now\n");
  EXPECT_FALSE(stored());
  const auto marker = si::read_signed_out_at(dir_);
  EXPECT_GT(marker, 0);
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), marker);
}

// Standard error as a pipe that is full until drained: whatever logs there waits, which holds a
// sign-out job at its first log line, after the marker is written and before it returns.
class HeldStderr {
 public:
  HeldStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    const std::string filler(4096, '.');
    while (::write(STDERR_FILENO, filler.data(), filler.size()) > 0) {
    }
    while (::write(STDERR_FILENO, ".", 1) > 0) {
    }
    ::fcntl(STDERR_FILENO, F_SETFL, 0);  // from now on a write waits for room
  }
  ~HeldStderr() { finish(); }
  // Lets the writers go on: what they write from now on is read as it comes.
  void let_go() {
    if (read_ < 0 || drain_.joinable()) return;
    drain_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(read_, buf, sizeof buf);
        if (n > 0) text_.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
      }
    });
  }
  // Gives standard error back and returns the sign-in lines written meanwhile.
  std::string finish() {
    if (read_ < 0) return lines_;
    let_go();
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);  // the pipe's last write end: the drain sees its end
    ::close(saved_);
    drain_.join();
    ::close(read_);
    read_ = -1;
    std::size_t at = 0;
    while ((at = text_.find("[velto-signin] ", at)) != std::string::npos) {
      const std::size_t end = text_.find('\n', at);
      lines_ += text_.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
      at = end == std::string::npos ? text_.size() : end + 1;
    }
    return lines_;
  }

 private:
  int saved_ = -1;
  int read_ = -1;
  std::thread drain_;
  std::string text_, lines_;
};

// forget_here takes its own marker into account before the file shows it: a look of the watch
// at any moment after the write, here while the job is held right after it, sees nothing new.
TEST_F(Cmd, ForgetHereNotedFirst) {
  seed_record();
  server_->route("POST", "/api/auth/logout", Response::json(json::object()));
  write_marker(1000);
  std::future<CommandResult>
      forget;  // declared first, so a failed assertion lets the job go before waiting for it
  HeldStderr held;
  forget = std::async(std::launch::async, [this] {
    return si::velto_signin_forget_here(kNoWindow, own, kPage, "https://app.velto.localhost/", config());
  });
  std::int64_t marker = 1000;
  for (int i = 0; i < 3000 && marker <= 1000; ++i) {  // 0 while the file is being rewritten
    std::this_thread::sleep_for(10ms);
    marker = si::read_signed_out_at(dir_);
  }
  ASSERT_GT(marker, 1000) << "the job never wrote the marker";
  EXPECT_GE(si::LAST_SIGNED_OUT_AT.load(), marker)
      << "the marker is in the file, but not yet taken into account";
  EXPECT_FALSE(si::advance_signed_out_at(marker))
      << "a look of the watch now would act on this program's own sign-out";
  held.let_go();
  expect_value(forget.get(), true);
  const std::string lines = held.finish();
  EXPECT_EQ(
      lines,
      "[velto-signin] forget: record removed\n[velto-signin] forget: this app clears its cookies now\n");
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), marker);
}

// A job that ends without a result is none (the command answers "worker").
TEST_F(Cmd, Worker) {
  EXPECT_FALSE(si::run_signin_job([]() -> si::JobResult { throw std::runtime_error("lost"); }));
  const auto fine = si::run_signin_job([]() -> si::JobResult { return true; });
  ASSERT_TRUE(fine);
  EXPECT_TRUE(fine->ok());
}

// Concurrent mints are serialised and leave one whole record.
TEST_F(Cmd, Concurrent) {
  route_good_service();
  // Each publish holds the lock for about 0.6 s, so some of eight waiters give up after 3 s.
  std::vector<Response> sessions;
  for (int i = 0; i < 8; ++i) {
    Response r =
        Response::json({{"user", {{"id", "user-" + std::to_string(i)}}},
                        {"token", "t"},
                        {"refreshToken", "Refresh-of-session-" + std::to_string(i) + "-0123456789"}});
    r.delay = 300ms;
    sessions.push_back(r);
  }
  server_->route_sequence("POST", "/api/sso/client-session", sessions);
  Response ticket = Response::json({{"ticket", kTicket}});
  ticket.delay = 300ms;
  server_->route("POST", "/api/sso/ticket", ticket);

  StderrCapture err;
  std::vector<std::future<CommandResult>> mints;
  for (int i = 0; i < 8; ++i) {
    mints.push_back(std::async(
        std::launch::async, [&] { return si::velto_signin_mint(kNoWindow, own, kAccess, config()); }));
  }
  int written = 0, busy = 0;
  for (auto& m : mints) {
    const CommandResult r = m.get();
    if (r.is_ok()) {
      EXPECT_EQ(r.value(), true);
      ++written;
    } else {
      EXPECT_EQ(r.error(), "busy");
      ++busy;
    }
  }
  err.restore();
  EXPECT_GE(written, 1);
  EXPECT_EQ(written + busy, 8);
  EXPECT_EQ(static_cast<int>(calls("/api/sso/client-session")), written) << "a busy job calls nothing";
  const auto record = stored();
  ASSERT_TRUE(record) << "the record is whole";
  EXPECT_EQ(record->refresh_token,
            "Refresh-of-session-" + record->user_id.substr(std::string("user-").size()) + "-0123456789");
  EXPECT_FALSE(fs::exists(lock_path()));
}

class NoKeyringCmd : public Cmd {
  bool wants_no_keyring() const override { return true; }
};

// Without a keyring the state is signed out, not an error.
TEST_F(NoKeyringCmd, State) {
  expect_value(si::velto_signin_state(kNoWindow, own), {{"signed_in", false}});
}

// Without a keyring, publish and forget are no-vault.
TEST_F(NoKeyringCmd, NoVault) {
  route_good_service();
  expect_error(si::velto_signin_mint(kNoWindow, own, kAccess, config()), "no-vault");
  expect_error(si::velto_signin_forget(config()), "no-vault");
  EXPECT_FALSE(fs::exists(marker_path())) << "a failed sign-out writes no marker";
  EXPECT_FALSE(fs::exists(lock_path()));
}

}  // namespace
}  // namespace signin_app_test
