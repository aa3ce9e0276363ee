// The fake platform in-process: TLS with the test certificate, routes, records, reports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <stdlib.h>

#include "fake_platform.h"
#include "https_get.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A new folder of the test's own (the shared temporary folder may hold other users' files),
// removed with its content at the end.
struct FreshDir {
  fs::path path;
  explicit FreshDir(const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / ("velto-" + name + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    path = pattern;
  }
  ~FreshDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

class FakePlatformTest : public ::testing::Test {
 protected:
  FakePlatform server{test_cert_file(), test_key_file()};

  HttpResult get(const std::string& path, std::vector<std::string> headers = {}) {
    return https_request(
        {.url = server.origin() + path, .headers = std::move(headers), .ca_file = test_cert_file()});
  }
};

TEST_F(FakePlatformTest, TrustsOnlyWithTheTestCertificate) {
  server.route("GET", "/ping", Response::json({{"pong", true}}));
  struct Case {
    std::string url;
    std::string ca;
    bool ok;
  } cases[] = {
      {server.origin() + "/ping", test_cert_file(), true},
      // Names under .localhost reach loopback without DNS, and the certificate names them.
      {"https://app.velto.localhost:" + std::to_string(server.port()) + "/ping", test_cert_file(), true},
      {"https://globe.velto.localhost:" + std::to_string(server.port()) + "/ping", test_cert_file(),
       true},
      {"https://localhost:" + std::to_string(server.port()) + "/ping", test_cert_file(), true},
      {server.origin() + "/ping", "", false},  // the system's store does not know it
  };
  for (const auto& c : cases) {
    auto r = https_request({.url = c.url, .ca_file = c.ca});
    EXPECT_EQ(r.code == CURLE_OK, c.ok) << c.url << ": " << r.error;
    if (c.ok) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, R"({"pong":true})");
    }
  }
}

TEST_F(FakePlatformTest, MatchesRoutesByMethodPathAndQuery) {
  server.route("GET", "/app/ko-sketch", Response::html("<p>panel</p>"));
  server.route("GET", "/app/ko-sketch?only=this", Response::html("<p>exact</p>"));
  server.route("*", "/any", {.status = 201, .body = "any"});
  server.route("POST", "/api/auth/refresh",
               {.status = 401, .headers = {{"X-Why", "expired"}}, .body = "no"});
  struct Case {
    std::string method, path;
    long status;
    std::string body;
  } cases[] = {
      {"GET", "/app/ko-sketch?standalone=1&sv=1.1.0.10", 200, "<p>panel</p>"},
      {"GET", "/app/ko-sketch", 200, "<p>panel</p>"},
      {"GET", "/app/ko-sketch?only=this", 200, "<p>exact</p>"},
      {"PUT", "/any", 201, "any"},
      {"DELETE", "/any?x", 201, "any"},
      {"POST", "/api/auth/refresh", 401, "no"},
      {"GET", "/api/auth/refresh", 404, ""},
      {"GET", "/nothing", 404, ""},
  };
  for (const auto& c : cases) {
    auto r = https_request(
        {.url = server.origin() + c.path, .method = c.method, .ca_file = test_cert_file()});
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
    }
  }
  auto refresh = https_request(
      {.url = server.origin() + "/api/auth/refresh", .method = "POST", .ca_file = test_cert_file()});
  EXPECT_NE(refresh.headers.find("X-Why: expired"), std::string::npos) << refresh.headers;
}

TEST_F(FakePlatformTest, RecordsEveryRequestInOrder) {
  server.route("POST", "/api/sso/ticket", Response::json({{"ticket", "t"}}));
  auto r = https_request({.url = server.origin() + "/api/sso/ticket?a=1&b=%20",
                          .method = "POST",
                          .body = std::string("{\"k\":\"v\"}\0\xff", 11),
                          .headers = {"Content-Type: application/json", "X-Test: 1"},
                          .ca_file = test_cert_file()});
  ASSERT_EQ(r.code, CURLE_OK) << r.error;
  get("/missing");

  auto all = server.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].method, "POST");
  EXPECT_EQ(all[0].path, "/api/sso/ticket?a=1&b=%20");
  EXPECT_EQ(all[0].path_only(), "/api/sso/ticket");
  EXPECT_EQ(all[0].body, std::string("{\"k\":\"v\"}\0\xff", 11));
  EXPECT_EQ(all[0].header("content-type"), "application/json");
  EXPECT_EQ(all[0].header("X-TEST"), "1");
  EXPECT_EQ(all[0].host, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(all[1].path, "/missing");
  EXPECT_EQ(server.requests("POST", "/api/sso/ticket").size(), 1u);
  EXPECT_TRUE(server.requests("GET", "/api/sso/ticket").empty());
  server.clear_records();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FakePlatformTest, SequenceThenKeepsTheLast) {
  server.route_sequence("POST", "/api/auth/refresh",
                        {{.status = 500}, {.status = 503}, {.status = 200, .body = "ok"}});
  std::vector<long> seen;
  for (int i = 0; i < 5; ++i)
    seen.push_back(https_request({.url = server.origin() + "/api/auth/refresh",
                                  .method = "POST",
                                  .ca_file = test_cert_file()})
                       .status);
  EXPECT_EQ(seen, (std::vector<long>{500, 503, 200, 200, 200}));
}

TEST_F(FakePlatformTest, SlowHeadersStalledBodyAndRedirect) {
  server.route("GET", "/slow", {.body = "late", .delay = 400ms});
  server.route("GET", "/stall",
               {.body = "never", .stall = std::chrono::milliseconds(-1), .body_before_stall = "{\"par"});
  server.route("GET", "/stall-then", {.body = "tail", .stall = 300ms, .body_before_stall = "head-"});
  server.route("GET", "/moved", Response::redirect_to("/there"));

  // Slow headers: a client that waits less gets nothing; one that waits enough gets it all.
  auto impatient =
      https_request({.url = server.origin() + "/slow", .ca_file = test_cert_file(), .timeout_ms = 150});
  EXPECT_EQ(impatient.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_TRUE(impatient.headers.empty());
  auto patient = get("/slow");
  EXPECT_EQ(patient.code, CURLE_OK);
  EXPECT_EQ(patient.body, "late");

  // Stalled body: the status and the first part arrive, the rest never does.
  auto stalled =
      https_request({.url = server.origin() + "/stall", .ca_file = test_cert_file(), .timeout_ms = 500});
  EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(stalled.status, 200);
  EXPECT_EQ(stalled.body, "{\"par");

  auto resumed = get("/stall-then");
  EXPECT_EQ(resumed.code, CURLE_OK);
  EXPECT_EQ(resumed.body, "head-tail");

  auto moved = get("/moved");
  EXPECT_EQ(moved.status, 302);
  EXPECT_NE(moved.headers.find("Location: /there"), std::string::npos) << moved.headers;
}

TEST_F(FakePlatformTest, ServesFilesFromAFolderAndNothingOutsideIt) {
  FreshDir dir("fake-platform-files");
  const fs::path& root = dir.path;
  fs::create_directories(root / "pages");
  std::ofstream(root / "pages" / "a.html") << "<p>a</p>";
  std::ofstream(root / "pages" / "app.js") << "1;";
  std::ofstream(root / "secret.txt") << "secret";
  server.serve_folder("/static/", (root / "pages").string());
  server.route("GET", "/panel", Response::from_file((root / "pages" / "a.html").string()));

  struct Case {
    std::string path;
    long status;
    std::string body, type;
  } cases[] = {
      {"/static/a.html", 200, "<p>a</p>", "text/html"},
      {"/static/app.js?v=2", 200, "1;", "text/javascript"},
      {"/panel?standalone=1", 200, "<p>a</p>", "text/html"},
      {"/static/../secret.txt", 404, "", ""},
      {"/static/%2e%2e/secret.txt", 404, "", ""},
      {"/static/missing.html", 404, "", ""},
  };
  for (const auto& c : cases) {
    auto r = https_request(
        {.url = server.origin() + c.path, .ca_file = test_cert_file(), .path_as_is = true});
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.path;
      EXPECT_NE(r.headers.find("Content-Type: " + c.type), std::string::npos) << r.headers;
    } else {
      EXPECT_NE(r.body, "secret") << c.path;
    }
  }
}

TEST_F(FakePlatformTest, ReportsWithCorsForAppAndHttpsOrigins) {
  auto post = [&](const std::string& body, const std::string& origin) {
    return https_request({.url = server.origin() + "/__report",
                          .method = "POST",
                          .body = body,
                          .headers = {"Content-Type: application/json", "Origin: " + origin},
                          .ca_file = test_cert_file()});
  };
  EXPECT_EQ(post(R"({"kind":"globals","lang":"fa"})", "app://localhost").status, 204);
  EXPECT_EQ(post("not json", "https://app.velto.localhost:1").status, 204);

  auto reports = server.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].data["lang"], "fa");
  EXPECT_EQ(reports[0].origin, "app://localhost");
  EXPECT_EQ(reports[1].data, "not json");
  EXPECT_TRUE(server.requests().empty()) << "reports are not platform requests";

  struct Case {
    std::string origin;
    bool allowed;
  } cases[] = {{"app://localhost", true},
               {"https://globe.velto.localhost:1", true},
               {"http://evil.example", false},
               {"null", false}};
  for (const auto& c : cases) {
    auto preflight =
        https_request({.url = server.origin() + "/__report",
                       .method = "OPTIONS",
                       .headers = {"Origin: " + c.origin, "Access-Control-Request-Method: POST"},
                       .ca_file = test_cert_file()});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.headers.find("Access-Control-Allow-Origin: " + c.origin) != std::string::npos,
              c.allowed)
        << c.origin << "\n"
        << preflight.headers;
  }
}

TEST_F(FakePlatformTest, WaitsForRequestsAndReportsThatComeLater) {
  std::thread later([&] {
    std::this_thread::sleep_for(200ms);
    get("/late?x=1");
    https_request({.url = server.origin() + "/__report",
                   .method = "POST",
                   .body = R"({"kind":"ready"})",
                   .ca_file = test_cert_file()});
  });
  auto request = server.wait_for_request("GET", "/late", 10s);
  auto report = server.wait_for_report("ready", 10s);
  later.join();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/late?x=1");
  ASSERT_TRUE(report);
  EXPECT_FALSE(server.wait_for_report("other", 50ms));
  EXPECT_FALSE(server.wait_for_request("GET", "/never", 50ms));
}

TEST(FakePlatformOptionsTest, WritesAJsonLineLogAndListensOnIpv6Too) {
  FreshDir dir("fake-platform-log");
  fs::path log = dir.path / "requests.jsonl";
  {
    FakePlatform server(test_cert_file(), test_key_file(), {.log_file = log.string()});
    server.route("GET", "/x", {.body = "x"});
    auto v4 = https_request({.url = server.origin() + "/x?q=1", .ca_file = test_cert_file()});
    EXPECT_EQ(v4.body, "x");
    auto v6 = https_request(
        {.url = "https://[::1]:" + std::to_string(server.port()) + "/x", .ca_file = test_cert_file()});
    EXPECT_EQ(v6.code, CURLE_OK) << v6.error;
  }
  std::ifstream in(log);
  std::string line;
  std::vector<nlohmann::json> lines;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["method"], "GET");
  EXPECT_EQ(lines[0]["path"], "/x?q=1");
  EXPECT_TRUE(lines[0]["headers"].is_array());
}

TEST(FakePlatformOptionsTest, ATakenPortOrABadCertificateIsAnError) {
  FakePlatform first(test_cert_file(), test_key_file());
  EXPECT_THROW(FakePlatform(test_cert_file(), test_key_file(), {.port = first.port()}),
               std::runtime_error);
  EXPECT_THROW(FakePlatform("/nonexistent/cert.pem", test_key_file()), std::runtime_error);
}

}  // namespace
}  // namespace velto::test
