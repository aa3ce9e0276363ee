// The whole page-to-file path, in rounds in which every contender runs once, the order turning
// from round to round; prints min / median / max over the rounds (never the best alone).
//   chunks   the program's page sends 64 MiB of base64 text (48 MiB of file) through
//            velto_torvan_begin + velto_torvan_chunk;
//   floors   a bare WebKitGTK window (bare_messages) sends the same kind of pieces as raw bytes
//            and as base64 text to a private scheme, into a file, and as script messages whose
//            handler reads the text;
//   install  the install bridge downloads 48 MiB from a loopback HTTPS server on a subdomain
//            (globe.velto.localhost, port 443), encodes it in the page and hands it to the shell, until the file is
//            complete in the download folder ("verifying").
// A second program (today's build, say) can run beside the first as "before". The program's
// peak memory (VmHWM of its UI process) is read after its chunks pass.
// Needs a test build (the program talks to the fake platform on loopback) and a display; see ./run.
//   page_to_file_bench PROGRAM BARE_MESSAGES PAGE_SCRIPT_FILE [ROUNDS] [BEFORE_PROGRAM]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_env.h"
#include "fake_platform.h"
#include "process.h"

using namespace std::chrono_literals;
using nlohmann::json;
using namespace velto::test;

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long status_kib(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

struct Stats {
  double min, median, max;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

const char* kProgramPage = R"(<!doctype html><meta charset=utf-8><script>
var q = new URLSearchParams(location.search);
var inv = function (c, a) { return window.__WEBSHELL__.core.invoke(c, a || {}); };
window.benchRound = +q.get('round');
window.benchContenders = {chunks: {
  begin: function (n) { return inv('velto_torvan_begin', {filename: 'bench.AppImage', total: n}); },
  send: function (t) { return inv('velto_torvan_chunk', {data: t}); },
  end: function () { return inv('velto_torvan_cancel'); }}};
window.benchFinish = function (r) {
  r.kind = 'chunks-' + q.get('who') + '-' + q.get('round');
  return fetch('/__report', {method: 'POST', body: JSON.stringify(r)});
};
</script><script>)";

const char* kInstallPage = R"(<!doctype html><meta charset=utf-8><script>
(function () {
  var q = new URLSearchParams(location.search), t0 = 0, t1 = 0;
  var URL_ = 'https://globe.velto.localhost/files/bench.AppImage';
  var kind = 'install-' + q.get('who') + '-' + q.get('round');
  var done = new Promise(function (resolve) {
    window.addEventListener('message', function (e) {
      var d = e.data;
      if (!d || d.veltoTorvanReply !== 1 || d.op !== 'state' || d.key !== 'b') return;
      if (d.state === 'verifying') t1 = performance.now();
      if (d.state === 'installed' || d.state === 'failed' || d.state === 'cancelled') resolve(d);
    });
  });
  window.addEventListener('load', function () {
    t0 = performance.now();
    window.postMessage({veltoTorvan: 1, op: 'install', key: 'b',
                        url: URL_}, location.origin);
    done.then(async function (d) {
      // The download alone, with nothing handed to the shell: the network's share.
      var t2 = performance.now();
      var resp = await fetch(URL_, {credentials: 'include', cache: 'no-store'});
      var reader = resp.body.getReader(), got = 0;
      for (;;) { var part = await reader.read(); if (part.done) break; got += part.value.length; }
      var t3 = performance.now();
      fetch('/__report', {method: 'POST', body: JSON.stringify(
          {kind: kind, ms: t1 - t0, download_ms: t3 - t2, got: got, state: d.state,
           reason: d.reason || ''})});
    });
  });
})();
</script>)";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: page_to_file_bench PROGRAM BARE_MESSAGES PAGE_SCRIPT_FILE [ROUNDS] "
                 "[BEFORE_PROGRAM]\n");
    return 2;
  }
  const std::string bare = argv[2], script_file = argv[3];
  const int rounds = argc > 4 ? std::max(5, std::atoi(argv[4])) : 5;
  std::vector<std::pair<std::string, std::string>> programs = {{"now", argv[1]}};
  if (argc > 5) programs.emplace_back("before", argv[5]);
  const std::string script = read_text(script_file);

  FakePlatformOptions options;
  options.port = test_port();
  FakePlatform server(test_cert_file(), test_key_file(), options);
  server.route("GET", "/app/ko-sketch", Response::html(kProgramPage + script + "</script>"));
  server.route("GET", "/app/torvan-desktop", Response::html(kInstallPage));
  // The download host: the install bridge takes no port, so this one is 443.
  FakePlatformOptions dl_options;
  dl_options.port = 443;
  FakePlatform downloads(test_cert_file(), test_key_file(), dl_options);
  std::string package(48u << 20, '\0');
  for (std::size_t i = 0; i < package.size(); ++i)
    package[i] = static_cast<char>((i * 2654435761u) >> 13);
  Response pkg;
  pkg.content_type = "application/octet-stream";
  pkg.headers = {{"Access-Control-Allow-Origin", "https://" + platform_host()},
                 {"Access-Control-Allow-Credentials", "true"}};
  pkg.body = package;
  downloads.route("GET", "/files/bench.AppImage", pkg);

  std::map<std::string, std::vector<double>> ms;
  std::map<std::string, long> peak_kib;
  double file_bytes = 0, text_chars = 0;
  const std::string tmp =
      std::filesystem::temp_directory_path() / ("page-to-file-" + std::to_string(getpid()));

  auto run_bare = [&](int round) {
    std::filesystem::create_directories(tmp);
    auto r = run_command({bare, script_file, std::to_string(round), tmp}, 300s);
    std::filesystem::remove_all(tmp);
    if (!r || !r->status.success()) {
      std::fprintf(stderr, "bare_messages failed: %s\n", r ? r->err.c_str() : "timeout");
      return false;
    }
    json j = json::parse(r->out);
    for (auto& [k, v] : j["ms"].items()) ms["floor " + k].push_back(v.get<double>());
    return true;
  };
  auto run_program = [&](const std::string& who, const std::string& path, const std::string& what,
                         int round) {
    LaunchOptions o;
    o.env = fresh_home_env("bench-" + who + "-" + what + "-" + std::to_string(round));
    o.env["VELTO_SHARED_SIGNIN"] = "0";
    const std::string page = what == "chunks" ? "/app/ko-sketch" : "/app/torvan-desktop";
    o.args = {platform_url(page + "?who=" + who + "&round=" + std::to_string(round))};
    Process app(path, o);
    const std::string kind = what + "-" + who + "-" + std::to_string(round);
    auto report = server.wait_for_report(kind, 300s);
    if (!report || report->data.contains("error") ||
        (what == "install" && report->data["state"] != "installed")) {
      std::fprintf(stderr, "%s did not report well: %s\n%s\n", kind.c_str(),
                   report ? report->data.dump().c_str() : "timeout", app.describe().c_str());
      return false;
    }
    if (what == "chunks") {
      const json& d = report->data;
      file_bytes = d["file_bytes"];
      text_chars = d["text_chars"];
      ms["chunks " + who].push_back(d["ms"]["chunks"].get<double>());
      peak_kib[who] = std::max(peak_kib[who], status_kib(app.pid(), "VmHWM:"));
    } else {
      ms["install " + who].push_back(report->data["ms"].get<double>());
      ms["install " + who + ", download alone"].push_back(report->data["download_ms"].get<double>());
    }
    return true;
  };

  for (int round = 0; round < rounds; ++round) {
    // The order of the processes turns too.
    std::vector<std::function<bool()>> steps = {[&] { return run_bare(round); }};
    for (auto& [who, path] : programs) {
      steps.push_back([&, who = who, path = path] { return run_program(who, path, "chunks", round); });
      steps.push_back([&, who = who, path = path] { return run_program(who, path, "install", round); });
    }
    std::rotate(steps.begin(), steps.begin() + round % steps.size(), steps.end());
    for (auto& s : steps)
      if (!s()) return 1;
  }

  std::printf(
      "page to file: %.0f MiB of file in 24 pieces (%.0f MiB of base64), %d rounds, "
      "contenders alternating\n",
      file_bytes / (1 << 20), text_chars / (1 << 20), rounds);
  std::printf("%-40s %10s %10s %10s %12s\n", "", "min ms", "median ms", "max ms", "file MB/s");
  for (const auto& [name, v] : ms) {
    const Stats s = stats(v);
    const double bytes = name.rfind("install", 0) == 0 ? double(package.size()) : file_bytes;
    std::printf("%-40s %10.1f %10.1f %10.1f %12.1f\n", name.c_str(), s.min, s.median, s.max,
                bytes / (s.median / 1000.0) / 1e6);
  }
  for (const auto& [who, kib] : peak_kib)
    std::printf("UI process peak memory (VmHWM) after the chunks pass, %s: %ld KiB\n", who.c_str(), kib);
  return 0;
}
