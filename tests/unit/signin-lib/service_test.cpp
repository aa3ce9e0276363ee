/*
 * Runs the sign-in client against a local fake HTTPS service and checks both the request it sends
 * and how it judges the reply. The fixture starts the service and builds a client that trusts its
 * certificate; a test then sets the answer for a path, makes the call, and looks at the result and
 * at the requests the service recorded. The answer has to be set before the call, since the call
 * blocks until it has an outcome. Time limits are tested twice: with real waits, and by computing
 * deadlines from fixed time points. The last test maps network errors to error codes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "support/fake_signin_service.h"
#include "support/test_support.h"
#include "velto/signin/service.h"
#include "velto/signin/store.h"

using namespace std::chrono_literals;
using signin_test::Answer;
using signin_test::FakeSigninService;
using velto::signin::NetError;
using velto::signin::SigninClient;
using velto::signin::SigninConfig;

namespace {

// Distinctive texts, so that a search of captured output or of an error detail finds a leaked
// secret and nothing else. The ticket has 23 characters, above the minimum of 16 that
// TicketLengthAndType pins.
const std::string kRefresh = "R3fresh-Token_0123456789abcdef";
const std::string kAccess = "Acc3ss.Token-0123456789";
const std::string kTicket = "Tick3t_0123456789ABCDEF";

class SigninService : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& pki = signin_test::test_pki();
    // The service must exist first, because its origin goes into the client's settings. Its own
    // certificate doubles as the extra certificate the client trusts.
    service_ = std::make_unique<FakeSigninService>(pki.cert, pki.key);
    client_ = velto::signin::build_signin_client(SigninConfig{service_->origin(), pki.cert});
    // A fallback client would not trust the test certificate, so every call would fail for a
    // reason unrelated to the test. A fatal failure here keeps the test body from running.
    ASSERT_FALSE(client_.fallback);
  }

  // The only request the service saw.
  signin_test::Received only_request() {
    const auto seen = service_->received();
    // The ASSERT macros cannot be used in a function that returns a value. The check therefore
    // lets the test go on, and the next line avoids calling front() on an empty list.
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? signin_test::Received{} : seen.front();
  }

  std::unique_ptr<FakeSigninService> service_;
  SigninClient client_;
};

// Uses the steady clock, so a change of the system time cannot distort the measured waits. The
// cast rounds down to whole milliseconds.
std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

TEST_F(SigninService, RefreshSendsTheExactRequestAndReadsBothTokens) {
  service_->answer("/api/auth/refresh",
                   {200, R"({"token":"new-access","refreshToken":"new-refresh","x":[1]})"});
  // Capture covers the call alone and is read back before the first assertion, so failure messages
  // are not swallowed. Both streams are then searched for the old and the new refresh token.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto renewed = velto::signin::refresh_session(client_, kRefresh);
  const std::string out =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_TRUE(renewed) << renewed.error().detail;
  EXPECT_EQ(renewed.value().access_token, "new-access");
  EXPECT_EQ(renewed.value().refresh_token, "new-refresh");
  EXPECT_EQ(out.find(kRefresh), std::string::npos);
  EXPECT_EQ(out.find("new-refresh"), std::string::npos);

  const auto req = only_request();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/auth/refresh");
  EXPECT_EQ(req.body, R"({"refreshToken":")" + kRefresh + "\"}");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), "VeltoDesktop-Signin/0.1.0");
  // The refresh token travels in the body only; an Authorization header belongs to the ticket
  // request.
  EXPECT_EQ(req.header("Authorization"), std::nullopt);
}

// The quote, the backslash and the newline are escaped, the two UTF-8 bytes stay raw, and the
// outer spaces survive, so the service gets the token without trimming.
TEST_F(SigninService, TextsAreSentExactlyAsGivenWithJsonEscapes) {
  service_->answer("/api/auth/refresh", {200, R"({"token":"","refreshToken":""})"});
  const auto renewed = velto::signin::refresh_session(client_, " a\"b\\c\n\xC3\xA9 ");
  ASSERT_TRUE(renewed);  // empty strings pass here
  EXPECT_EQ(only_request().body, "{\"refreshToken\":\" a\\\"b\\\\c\\n\xC3\xA9 \"}");
}

struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  NetError::Kind kind;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// SigninService is a plain fixture, so the parameter comes in through WithParamInterface. Each
// case still gets its own service and client from SetUp.
class RefreshReplies : public SigninService, public ::testing::WithParamInterface<ReplyCase> {};

// Only a 200 reply gets its body judged. The 401 and 500 cases carry a usable token pair and must
// fail all the same, and 403 with an empty body is Rejected, not BadReply. The last check keeps
// the sent token out of the error text.
TEST_P(RefreshReplies, JudgesStatusThenBody) {
  const ReplyCase& c = GetParam();
  service_->answer("/api/auth/refresh", {c.status, c.body});
  const auto renewed = velto::signin::refresh_session(client_, kRefresh);
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error().kind, c.kind);
  EXPECT_EQ(renewed.error().detail.find(kRefresh), std::string::npos);
}

// Among these statuses only 401 and 403 mean that the token was rejected; 302, 404 and 500 count
// as Unavailable. The huge reply is well-formed JSON with both strings, so its 2 MiB token is what
// makes it a bad reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, RefreshReplies,
    ::testing::Values(
        ReplyCase{"s401", 401, R"({"token":"a","refreshToken":"b"})", NetError::Kind::Rejected},
        ReplyCase{"s403", 403, "", NetError::Kind::Rejected},
        ReplyCase{"s404", 404, "{}", NetError::Kind::Unavailable},
        ReplyCase{"s500", 500, R"({"token":"a","refreshToken":"b"})", NetError::Kind::Unavailable},
        ReplyCase{"s302", 302, "", NetError::Kind::Unavailable},
        ReplyCase{"not_json", 200, "<html>", NetError::Kind::BadReply},
        ReplyCase{"empty", 200, "", NetError::Kind::BadReply},
        ReplyCase{"array", 200, R"([{"token":"a","refreshToken":"b"}])", NetError::Kind::BadReply},
        ReplyCase{"no_refresh", 200, R"({"token":"a"})", NetError::Kind::BadReply},
        ReplyCase{"number_token", 200, R"({"token":1,"refreshToken":"b"})", NetError::Kind::BadReply},
        ReplyCase{"text_after", 200, R"({"token":"a","refreshToken":"b"} x)", NetError::Kind::BadReply},
        ReplyCase{"nul_then_text", 200, R"({"token":"a","refreshToken":"b"})" + std::string("\0x", 2),
                  NetError::Kind::BadReply},
        ReplyCase{"deep", 200, std::string(500000, '[') + std::string(500000, ']'),
                  NetError::Kind::BadReply},
        ReplyCase{"huge", 200, R"({"token":"a","refreshToken":")" + std::string(2 << 20, 'x') + "\"}",
                  NetError::Kind::BadReply}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigninService, MintSendsTheBearerTokenUntrimmedAndChecksTheTicket) {
  service_->answer("/api/sso/ticket", {200, R"({"ticket":")" + kTicket + "\"}"});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto ticket = velto::signin::mint_ticket(client_, " " + kAccess + " ");
  const std::string out =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ticket) << ticket.error().detail;
  EXPECT_EQ(ticket.value(), kTicket);
  EXPECT_EQ(out.find(kAccess), std::string::npos);
  EXPECT_EQ(out.find(kTicket), std::string::npos);
  const auto req = only_request();
  EXPECT_EQ(req.path, "/api/sso/ticket");
  EXPECT_EQ(req.body, R"({"panel":"lumo-desktop"})");
  // The server library trims header values; the raw line is checked by its length here.
  EXPECT_EQ(req.header("Authorization").value_or("").find("Bearer "), 0u);
  // A missing header becomes an empty text, which fails the search instead of reading an empty
  // optional.
  EXPECT_NE(req.header("Authorization").value_or("").find(kAccess), std::string::npos);
}

// Fifteen characters are too few and sixteen are enough. The 19-digit number would be long enough
// as text, so it is refused for its type.
TEST_F(SigninService, TicketLengthAndType) {
  struct {
    std::string body;
    bool ok;
  } cases[] = {{R"({"ticket":")" + std::string(15, 't') + "\"}", false},
               {R"({"ticket":")" + std::string(16, 't') + "\"}", true},
               {R"({"ticket":1234567890123456789})", false},
               {R"({"other":"x"})", false}};
  for (const auto& c : cases) {
    // Each round needs its answer to replace the previous one for the same path.
    service_->answer("/api/sso/ticket", {200, c.body});
    const auto ticket = velto::signin::mint_ticket(client_, kAccess);
    EXPECT_EQ(ticket.ok(), c.ok) << c.body;
    if (!ticket) {
      EXPECT_EQ(ticket.error().kind, NetError::Kind::BadReply) << c.body;
    }
  }
}

// A line break inside the token would end the Authorization header and start another one. The
// service is ready to hand out a valid ticket, so a request that did go out would show up as a
// success.
TEST_F(SigninService, AnAccessTokenWithALineBreakIsNeverSent) {
  service_->answer("/api/sso/ticket", {200, R"({"ticket":")" + kTicket + "\"}"});
  for (const std::string& bad :
       {kAccess + "\nX-Evil: 1", kAccess + "\r", std::string("a\0b", 3), kAccess + "\x7f"}) {
    const auto ticket = velto::signin::mint_ticket(client_, bad);
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error().kind, NetError::Kind::Unavailable);
  }
  // The tokens are refused before anything is sent, although the error kind is the one also used
  // for network trouble.
  EXPECT_TRUE(service_->received().empty());
}

// An empty user id is refused here, whereas refresh_session lets empty tokens pass. The id must be
// a string inside a user object, and a null token counts as missing.
TEST_F(SigninService, RedeemReadsTheClientSession) {
  struct {
    std::string body;
    bool ok;
  } cases[] = {{R"({"user":{"id":"u-7"},"token":"acc","refreshToken":"ref"})", true},
               {R"({"user":{"id":""},"token":"acc","refreshToken":"ref"})", false},
               {R"({"user":{"id":7},"token":"acc","refreshToken":"ref"})", false},
               {R"({"user":"u-7","token":"acc","refreshToken":"ref"})", false},
               {R"({"user":{"id":"u-7"},"refreshToken":"ref"})", false},
               {R"({"user":{"id":"u-7"},"token":"acc","refreshToken":null})", false}};
  for (const auto& c : cases) {
    service_->answer("/api/sso/client-session", {200, c.body});
    const auto session = velto::signin::redeem_ticket(client_, kTicket);
    EXPECT_EQ(session.ok(), c.ok) << c.body;
    if (session) {
      EXPECT_EQ(session.value().user_id, "u-7");
      EXPECT_EQ(session.value().token, "acc");
      EXPECT_EQ(session.value().refresh_token, "ref");
    } else {
      EXPECT_EQ(session.error().kind, NetError::Kind::BadReply);
    }
  }
  // The loop made several requests with the same ticket, so only the first one is inspected.
  const auto seen = service_->received();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().path, "/api/sso/client-session");
  EXPECT_EQ(seen.front().body, R"({"ticket":")" + kTicket + "\"}");
}

// A 204 without a body is a success, so logout must not try to parse a reply. The body is compared
// as text, which makes the member order part of the expectation.
TEST_F(SigninService, LogoutPutsEverywhereBeforeTheToken) {
  service_->answer("/api/auth/logout", {204, ""});
  EXPECT_TRUE(velto::signin::logout_everywhere(client_, kRefresh));
  const auto req = only_request();
  EXPECT_EQ(req.path, "/api/auth/logout");
  EXPECT_EQ(req.body, R"({"everywhere":true,"refreshToken":")" + kRefresh + "\"}");
}

// The second client differs from the fixture's only in the host name of its origin, so the
// certificate has to be valid for that name too. The Host header carries the port because it is
// not the HTTPS default.
TEST_F(SigninService, TheTestCertificateIsTrustedForItsHostName) {
  SigninClient by_name = velto::signin::build_signin_client(
      SigninConfig{service_->origin("app.velto.localhost"), signin_test::test_pki().cert});
  service_->answer("/api/sso/ticket", {200, R"({"ticket":")" + kTicket + "\"}"});
  const auto ticket = velto::signin::mint_ticket(by_name, kAccess);
  ASSERT_TRUE(ticket) << ticket.error().detail;
  EXPECT_EQ(only_request().header("Host"), "app.velto.localhost:" + std::to_string(service_->port()));
}

TEST_F(SigninService, UntrustedCertificatesAndClosedPortsAreUnavailable) {
  const auto& pki = signin_test::test_pki();
  FakeSigninService untrusted(pki.other_cert, pki.other_key);
  untrusted.answer("/api/auth/refresh", {200, R"({"token":"a","refreshToken":"b"})"});
  // The first configuration trusts a different certificate, the second adds none to the system's.
  // Both must fail in the TLS handshake, before the refresh token leaves the client.
  for (const SigninConfig& config :
       {SigninConfig{untrusted.origin(), pki.cert}, SigninConfig{untrusted.origin(), ""}}) {
    const auto renewed =
        velto::signin::refresh_session(velto::signin::build_signin_client(config), kRefresh);
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error().kind, NetError::Kind::Unavailable);
  }
  EXPECT_TRUE(untrusted.received().empty());

  // The origin is copied first, since the service is gone after the reset. Nothing listens on its
  // port then, so the connection is refused at once.
  const std::string closed = service_->origin();
  service_.reset();
  const auto renewed = velto::signin::refresh_session(
      velto::signin::build_signin_client(SigninConfig{closed, pki.cert}), kRefresh);
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error().kind, NetError::Kind::Unavailable);
  // The refusal itself, not the connect limit or the header limit running out.
  EXPECT_EQ(renewed.error().detail, curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

// One file has PEM markers around undecodable text, the other does not exist. Building the client
// does not fail for either; it returns a client with the fallback settings, which have no user
// agent, no extra certificates and a total limit of 30 seconds.
TEST_F(SigninService, AnUnusableExtraCertificateGivesTheFallbackClient) {
  signin_test::TempDir dir;
  signin_test::write_file(dir / "bad.pem",
                          "-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----\n");
  for (const std::string& file : {dir / "bad.pem", dir / "missing.pem"}) {
    const SigninClient c = velto::signin::build_signin_client(SigninConfig{service_->origin(), file});
    EXPECT_TRUE(c.fallback);
    EXPECT_EQ(c.settings.user_agent, "");
    EXPECT_EQ(c.settings.connect_timeout, 0ms);
    EXPECT_EQ(c.settings.total_timeout, 30000ms);
    EXPECT_TRUE(c.settings.ca_bundle.empty());
    // Only the system's certificates: the test server is not trusted.
    service_->answer("/api/auth/refresh", {200, R"({"token":"a","refreshToken":"b"})"});
    const auto renewed = velto::signin::refresh_session(c, kRefresh);
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error().kind, NetError::Kind::Unavailable);
  }
}

TEST_F(SigninService, ARefusalIsSeenWithoutWaitingForItsBody) {
  // Answer takes the status, the body, the delay before the headers, a flag that stalls the body
  // after the given text, and a flag that keeps the body going without end.
  service_->answer("/api/auth/refresh", Answer{401, "{", 0ms, true, false});
  // The body stalls: had the client waited for it, the body limit would have ended the read.
  const auto reply = velto::signin::post_json(client_, "/api/auth/refresh", "{}");
  // For post_json a 401 is a reply and not an error. Turning it into Rejected is the work of
  // refresh_session, checked below.
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply.value().status, 401);
  EXPECT_FALSE(reply.value().body_complete);
  EXPECT_EQ(reply.value().body_error, "the body was not read");
  const auto renewed = velto::signin::refresh_session(client_, kRefresh);
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error().kind, NetError::Kind::Rejected);
}

// The slow cases: each costs one whole phase limit.
TEST_F(SigninService, SlowHeadersGiveUpAfterEightSeconds) {
  // The headers come after 9 s, one second past the limit. No status was seen by then, so the kind
  // is Unavailable.
  service_->answer("/api/auth/refresh",
                   Answer{200, R"({"token":"a","refreshToken":"b"})", 9000ms, false, false});
  const auto start = std::chrono::steady_clock::now();
  const auto renewed = velto::signin::refresh_session(client_, kRefresh);
  const auto took = since(start);
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error().kind, NetError::Kind::Unavailable);
  EXPECT_EQ(renewed.error().detail, "no response in time");
  // The 100 ms of slack absorb timer rounding. There is no upper bound, so a loaded machine cannot
  // fail the test by being slow.
  EXPECT_GE(took, 7900ms);
}

TEST_F(SigninService, AStalledBodyGivesUpEightSecondsAfterTheHeaders) {
  service_->answer("/api/auth/refresh", Answer{200, R"({"token":"a",)", 2000ms, true, false});
  const auto start = std::chrono::steady_clock::now();
  const auto renewed = velto::signin::refresh_session(client_, kRefresh);
  const auto took = since(start);
  ASSERT_FALSE(renewed);
  // The status 200 had already arrived, so this is a bad reply and not an unreachable service. A
  // single 8 s limit over both phases would end near 8000 ms and fail the time check below.
  EXPECT_EQ(renewed.error().kind, NetError::Kind::BadReply);
  EXPECT_EQ(renewed.error().detail, "the body did not arrive in time");
  // 2 s to the headers, then 8 s for the body: the limits are separate.
  EXPECT_GE(took, 9900ms);
}

// Bytes keep arriving, so a limit on idle time would never fire. The body limit has to count from
// the headers, however lively the transfer is.
TEST_F(SigninService, ABodyThatNeverEndsIsCutOff) {
  service_->answer("/api/auth/refresh", Answer{200, std::string(1024, ' '), 0ms, false, true});
  const auto renewed = velto::signin::refresh_session(client_, kRefresh);
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error().kind, NetError::Kind::BadReply);
  EXPECT_EQ(renewed.error().detail, "the body did not arrive in time");
}

// Which limit ends a request, and when, on time points of the test's own.
TEST(SigninClientLimits, PhaseDeadline) {
  using velto::signin::ClientSettings;
  using TimePoint = std::chrono::steady_clock::time_point;
  // An arbitrary fixed origin: the deadlines are computed from it and no time passes.
  const TimePoint start{100s};
  const auto limits = [](std::chrono::milliseconds header, std::chrono::milliseconds body,
                         std::chrono::milliseconds total) {
    ClientSettings s;
    s.header_timeout = header;
    s.body_timeout = body;
    s.total_timeout = total;
    return s;
  };
  struct Case {
    ClientSettings settings;
    // Empty while the headers are still awaited; then the header limit applies, and afterwards the
    // body limit. An empty deadline means that nothing ends the request.
    std::optional<TimePoint> headers_at;
    std::optional<TimePoint> deadline;
  };
  // A limit of 0 is no limit, and the earlier of the phase limit and the total wins. With 8 s, 8 s
  // and 12 s, headers at 6 s would allow the body until 14 s, so the total cuts it to 12 s;
  // headers at 3 s give 11 s, which is below the total and stands.
  const std::vector<Case> cases = {
      {velto::signin::build_signin_client(SigninConfig{"https://x.localhost", ""}).settings,
       std::nullopt, start + 8s},
      {velto::signin::build_signin_client(SigninConfig{"https://x.localhost", ""}).settings, start + 2s,
       start + 10s},
      {velto::signin::fallback_client_settings(), std::nullopt, start + 30s},
      {velto::signin::fallback_client_settings(), start + 29s, start + 30s},
      {limits(0ms, 0ms, 0ms), std::nullopt, std::nullopt},
      {limits(0ms, 0ms, 0ms), start + 1s, std::nullopt},
      {limits(8s, 0ms, 0ms), start + 1s, std::nullopt},  // no body limit once the headers are in
      {limits(0ms, 8s, 0ms), std::nullopt, std::nullopt},
      {limits(8s, 8s, 5s), std::nullopt, start + 5s},  // the total caps the header limit
      {limits(8s, 8s, 12s), start + 6s, start + 12s},  // and the body limit
      {limits(8s, 8s, 12s), start + 3s, start + 11s},
  };
  // The index in the message counts from 0 in the order of the table, which is the only way to
  // tell a failing row.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(velto::signin::phase_deadline(cases[i].settings, start, cases[i].headers_at),
              cases[i].deadline)
        << "case " << i;
  }
}

}  // namespace

namespace {

TEST(SigninErrorCodes, NetErrorsMapToTheirCodes) {
  using velto::signin::SigninError;
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma inside them would split the macro's arguments.
  EXPECT_EQ((NetError{NetError::Kind::Rejected, ""}.code()), 0);
  EXPECT_EQ((NetError{NetError::Kind::Unavailable, ""}.code()), 1);
  EXPECT_EQ((NetError{NetError::Kind::BadReply, ""}.code()), 2);
  // The kind changes its name on the way: a Rejected network error becomes Refused, and its text
  // code follows the new name.
  EXPECT_EQ((SigninError::from_net(NetError{NetError::Kind::Rejected, ""}).kind()),
            SigninError::Kind::Refused);
  EXPECT_EQ((SigninError::from_net(NetError{NetError::Kind::Rejected, ""}).code()), "refused");
  EXPECT_EQ((SigninError::from_net(NetError{NetError::Kind::Unavailable, ""}).code()), "unavailable");
  EXPECT_EQ((SigninError::from_net(NetError{NetError::Kind::BadReply, ""}).code()), "bad-reply");
  EXPECT_EQ(SigninError::busy().code(), "busy");
  EXPECT_EQ(SigninError::no_vault().code(), "no-vault");
  EXPECT_EQ(SigninError::other("bad-ticket").kind(), SigninError::Kind::Other);
}

}  // namespace
