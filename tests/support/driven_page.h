// A test page that the test drives step by step through the fake platform, and the test's side
// of it.
//
// The page polls GET /__step?ch=<channel>&n=<n> until that step is served, runs it ({"eval":
// script} or {"cmd", "args"} through window.__WEBSHELL__.core.invoke), and POSTs the outcome
// to /__report as {"kind": "step", "ch", "n", "ok", "value" or "error"}. Once loaded it reports
// {"kind": "loaded", "ch", "href", ...}.
//
//   server.route("GET", "/app/x", Response::html(driven_page()));
//   PageDriver pages(server);
//   ... open https://.../app/x?ch=main ...
//   pages.wait_loaded("main", 30s);
//   auto r = pages.invoke("main", "some_command", {{"k", 1}}, 20s);
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_platform.h"

namespace velto::test {

struct DrivenPageOptions {
  std::string title = "stepper";
  // More markup for the head, after the title.
  std::string head{};
  // A script expression giving the page's channel.
  std::string channel = "new URLSearchParams(location.search).get('ch') || 'main'";
  // How long the page waits before asking again for a step not served yet.
  int poll_ms = 100;
  // Report by beacon first, which still goes out when a navigation follows at once.
  bool beacon = false;
  // Runs inside the page's function once report() exists, before the page reports that it
  // loaded; the page starts on its steps after that report.
  std::string script{};
  // More members of the "loaded" report, as script ("cookie: seen, panel: p").
  std::string loaded_fields{};
};

// The page's HTML.
std::string driven_page(const DrivenPageOptions& options = {});

// Serves steps to driven pages on `server` and waits for their reports. Each channel counts
// its steps from 0, as its page does; not for use from several threads at once.
class PageDriver {
 public:
  explicit PageDriver(FakePlatform& server) : server_(server) {}

  // Serves the channel's next step without waiting for it; gives the step's number.
  int serve(const std::string& ch, const nlohmann::json& step);
  // The report of step `n` of the channel, or none on time-out.
  std::optional<Report> wait_step(const std::string& ch, int n, std::chrono::milliseconds timeout);
  // Serves the channel's next step and waits for its report.
  std::optional<Report> run(const std::string& ch, const nlohmann::json& step,
                            std::chrono::milliseconds timeout);
  // The same, as the report's data, or {"timeout": true}.
  nlohmann::json step(const std::string& ch, const nlohmann::json& step,
                      std::chrono::milliseconds timeout);
  nlohmann::json invoke(const std::string& ch, const std::string& cmd, const nlohmann::json& args,
                        std::chrono::milliseconds timeout);
  nlohmann::json eval(const std::string& ch, const std::string& script,
                      std::chrono::milliseconds timeout);

  // Whether the channel's page reported that it loaded within the time.
  bool wait_loaded(const std::string& ch, std::chrono::milliseconds timeout);

 private:
  FakePlatform& server_;
  std::map<std::string, int> next_step_;
};

}  // namespace velto::test
