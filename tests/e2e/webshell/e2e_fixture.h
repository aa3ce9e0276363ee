// What the shell's end-to-end drivers share: the test pages' helpers, the scenario of the
// test host, and a fixture with a loopback HTTPS server and the host's process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "e2e_env.h"
#include "fake_platform.h"
#include "process.h"
#include "x11_windows.h"

namespace webshell_e2e {

using nlohmann::json;
using namespace std::chrono_literals;
using velto::test::FakePlatform;
using velto::test::Process;
using velto::test::Response;

// Helpers every test page gets: settle() gives {s: "ok"|"err"|"pending", v} of a promise, and
// report() posts what the page saw to the server.
inline std::string page(const std::string& base, const std::string& body, const std::string& html = "") {
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>" + html +
         R"(<script>
const REPORT = ')" +
         base + R"(/__report';
function settle(p, ms) {
  let n = 0;
  return Promise.race([
    p.then(v => ({s: 'ok', v, n: ++n}), e => ({s: 'err', v: e, n: ++n})),
    new Promise(r => setTimeout(() => r({s: 'pending'}), ms || 3000))]);
}
function report(kind, data) {
  data = data || {};
  data.kind = kind;
  return fetch(REPORT, {method: 'POST', body: JSON.stringify(data)});
}
const sleep = ms => new Promise(r => setTimeout(r, ms));
const call = (n, a, ms) => settle(window.__WEBSHELL__.core.invoke(n, a), ms);
(async () => {
)" + body +
         R"(
})().catch(e => report('error', {error: String(e && e.stack || e)}));
</script></body></html>)";
}

inline json remote_grant(const std::string& pattern, json windows) {
  return {{"remote", pattern}, {"windows", std::move(windows)}};
}
inline json local_grant(json windows) { return {{"local", true}, {"windows", std::move(windows)}}; }

inline const json kCommands = {"test.drag_source", "test.echo",       "test.size",     "test.fail",
                               "test.missing",     "test.unanswered", "test.later",    "test.race",
                               "test.emit",        "test.emit_text",  "test.url",      "test.window",
                               "test.build",       "test.exit",       "test.transport"};

class ShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ =
        std::make_unique<FakePlatform>(velto::test::test_cert_file(), velto::test::test_key_file());
  }

  std::string base() const { return "https://app.velto.localhost:" + std::to_string(server_->port()); }
  std::string grant_pattern() const { return "https://app.velto.localhost:*/*"; }

  void serve(const std::string& path, const std::string& body, const std::string& html = "") {
    server_->route("GET", path, Response::html(page(base(), body, html)));
  }

  json scenario(json windows, json grants = json()) const {
    if (grants.is_null())
      grants = {local_grant({"main", "second"}), remote_grant(grant_pattern(), {"main", "second"})};
    return {{"extra_ca", velto::test::test_cert_file()},
            {"commands", kCommands},
            {"grants", std::move(grants)},
            {"windows", std::move(windows)}};
  }

  Process& start(const json& s) {
    const std::string file = velto::test::e2e_dir() + "/scenario.json";
    std::ofstream(file) << s.dump(2);
    velto::test::LaunchOptions options;
    options.args = {file};
    options.env = velto::test::fresh_home_env("host");
    host_ = std::make_unique<Process>(WEBSHELL_E2E_HOST, options);
    return *host_;
  }

  json report(const std::string& kind, std::chrono::milliseconds timeout = 40s) {
    auto r = server_->wait_for_report(kind, timeout);
    if (!r) {
      ADD_FAILURE() << "no report " << kind << "\n" << (host_ ? host_->describe() : "");
      return json();
    }
    return r->data;
  }

  bool has_report(const std::string& kind) {
    for (const auto& r : server_->reports())
      if (r.data.value("kind", "") == kind) return true;
    return false;
  }

  std::unique_ptr<FakePlatform> server_;
  std::unique_ptr<Process> host_;
};

// The host's lines about page calls refused for a missing or wrong key: lines of their own,
// and summaries that count the rest.
struct DroppedCalls {
  int lines = 0;
  int first_lines = 0;
  std::string first_line;
  std::uint64_t summed = 0;
  std::uint64_t total() const { return static_cast<std::uint64_t>(first_lines) + summed; }
};

inline DroppedCalls dropped_calls(const Process& host) {
  static const std::regex summary(
      "^webshell: dropped ([0-9]+) more page calls without this run's invoke key \\(window `[^`]*`\\)$");
  DroppedCalls out;
  for (const auto& l : host.lines(velto::test::Stream::err)) {
    std::smatch m;
    if (l.text.find("dropped a page call without this run's invoke key") != std::string::npos) {
      ++out.lines;
      if (out.first_lines++ == 0) out.first_line = l.text;
    } else if (std::regex_match(l.text, m, summary)) {
      ++out.lines;
      out.summed += std::stoull(m[1].str());
    }
  }
  return out;
}

inline json ok(const json& v) { return {{"s", "ok"}, {"v", v}, {"n", 1}}; }
inline json err(const std::string& text) { return {{"s", "err"}, {"v", text}, {"n", 1}}; }
inline const json kPending = {{"s", "pending"}};

}  // namespace webshell_e2e
