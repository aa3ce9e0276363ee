// A stand-in for the platform's web server in tests: HTTPS on loopback, scripted answers per
// method and path, files from a folder, and a record of every request.
//
//   velto::test::FakePlatform server(velto::test::test_cert_file(), velto::test::test_key_file());
//   server.route("POST", "/api/auth/refresh", {.status = 200, .body = R"({"ok":true})"});
//   ... call https://127.0.0.1:<server.port()>/api/auth/refresh ...
//   auto seen = server.requests();
//
// The server runs its own main loop on its own thread; every method is safe from any thread.
// Pages report what they saw by POSTing JSON to /__report (see reports()).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One scripted answer.
struct Response {
  int status = 200;
  Headers headers{};
  std::string body{};
  std::string content_type = "text/plain; charset=utf-8";
  // Wait this long before sending anything (slow headers).
  std::chrono::milliseconds delay{0};
  // After the headers (and `body_before_stall`), wait this long before the rest of the body;
  // a negative value stalls until the client goes away or the server stops.
  std::chrono::milliseconds stall{0};
  std::string body_before_stall{};
  // Non-empty: answer with this Location (status 302 unless `status` is a 3xx already).
  std::string redirect{};
  // Non-empty: the body is this file's content (read at answer time), type from its name.
  std::string file{};

  static Response json(const nlohmann::json& value, int status = 200);
  static Response html(std::string text);
  static Response from_file(std::string path);
  static Response redirect_to(std::string location, int status = 302);
};

struct RecordedRequest {
  std::chrono::steady_clock::time_point at{};
  std::string method{};
  std::string path{};  // with "?query" when there is one
  std::string host{};  // the Host header
  Headers headers{};  // as received, in order
  std::string body{};  // raw bytes

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  std::string path_only() const;  // without the query
};

struct Report {
  std::chrono::steady_clock::time_point at{};
  nlohmann::json data{};  // the posted JSON (a string holding the raw body when it is not JSON)
  std::string origin{};  // the Origin header, or empty
  std::string referer{};  // the Referer header, or empty
};

struct FakePlatformOptions {
  // 0: any free port (127.0.0.1, and ::1 on the same port when it is free there too).
  int port = 0;
  bool ipv6 = true;
  // Non-empty: every request is appended there as one JSON line.
  std::string log_file{};
  // Non-empty: GET and HEAD of paths that no route answers are served from this folder.
  std::string root{};
  // Answer /__control/... (change routes, read the records) for tests in other processes.
  bool control = false;
};

class FakePlatform {
 public:
  // Starts listening before it returns. Throws std::runtime_error when it cannot (bad
  // certificate, port taken): a test cannot go on without its server.
  FakePlatform(std::string cert_file, std::string key_file, FakePlatformOptions options = {});
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  int port() const;
  // "https://127.0.0.1:<port>"
  std::string origin() const;

  // Answers `method` `path` with `response` from now on, replacing an earlier route. `path`
  // without a query matches whatever query comes; with a query it matches only that query
  // (and wins over the query-less route). Method "*" matches every method.
  void route(std::string method, std::string path, Response response);
  // Answers the next calls in turn, then keeps giving the last one.
  void route_sequence(std::string method, std::string path, std::vector<Response> responses);
  void unroute(const std::string& method, const std::string& path);
  void clear_routes();
  // Serves files under `url_prefix` from `folder` (no way out of the folder).
  void serve_folder(std::string url_prefix, std::string folder);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path_only) const;
  std::vector<Report> reports() const;
  void clear_records();

  // Waits, without polling, until a request (or report) matching the predicate has been
  // recorded; gives it, or none on time-out. Requests before the call count too.
  std::optional<RecordedRequest> wait_for_request(
      const std::function<bool(const RecordedRequest&)>& match, std::chrono::milliseconds timeout);
  std::optional<RecordedRequest> wait_for_request(std::string_view method, std::string_view path_only,
                                                  std::chrono::milliseconds timeout);
  std::optional<Report> wait_for_report(const std::function<bool(const Report&)>& match,
                                        std::chrono::milliseconds timeout);
  // The first report whose data has "kind" equal to `kind`.
  std::optional<Report> wait_for_report(std::string_view kind, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// JSON forms, as the control endpoint and the routes file of the executable speak them:
//   {"method": "GET", "path": "/x", "status": 200, "headers": {"K": "v"} or [["K", "v"]],
//    "body": "...", "json": {...}, "content_type": "...", "delay_ms": 0, "stall_ms": 0,
//    "body_before_stall": "...", "redirect": "...", "file": "...", "sequence": [ {...}, ... ]}
// Unknown keys are errors, so that a typo does not pass unnoticed.
std::optional<Response> response_from_json(const nlohmann::json& value, std::string* error);
nlohmann::json to_json(const RecordedRequest& request);
nlohmann::json to_json(const Report& report);

// The test PKI that the harness's fixture makes (folder from $VELTO_TEST_PKI_DIR, else the
// build's test-pki folder).
std::string test_pki_dir();
std::string test_cert_file();
std::string test_key_file();

// A content type for a file name, by its extension.
std::string content_type_for(std::string_view file_name);

}  // namespace velto::test
