// The whole page-to-file path: the real program's page sends 64 MiB in 2 MiB base64 pieces
// through velto_torvan_begin / velto_torvan_chunk, against two floors for the same strings in
// the same run: a bare WebKitGTK window with a script message handler that answers at once, and
// the program's own bridge carrying them to a command that ignores them. A second bare floor
// has its handler take each string's text out, which any real handler must do. Needs a test build (the
// program talks to the fake platform on loopback) and a display; see ./run.
//   page_to_file_bench PROGRAM BARE_MESSAGES PAGE_SCRIPT_FILE
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

double best(const json& list) {
  double b = 1e300;
  for (const auto& v : list) b = std::min(b, v.get<double>());
  return b;
}

void print_row(const char* what, double ms, double bytes, double floor_ms, double reading_ms) {
  std::printf("%-44s %9.1f ms %9.1f MB/s %7.1f %% %9.1f %%\n", what, ms,
              bytes / (ms / 1000.0) / 1e6, 100.0 * floor_ms / ms, 100.0 * reading_ms / ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: page_to_file_bench PROGRAM BARE_MESSAGES PAGE_SCRIPT_FILE\n");
    return 2;
  }
  const std::string program = argv[1], bare = argv[2], script = read_text(argv[3]);

  // The floor: a bare window, same strings.
  auto bare_run = run_command({bare, argv[3]}, 300s);
  if (!bare_run || !bare_run->status.success()) {
    std::fprintf(stderr, "bare_messages failed: %s\n", bare_run ? bare_run->err.c_str() : "timeout");
    return 1;
  }
  const json floor = json::parse(bare_run->out);
  auto reading_run = run_command({bare, argv[3], "--read-text"}, 300s);
  if (!reading_run || !reading_run->status.success()) {
    std::fprintf(stderr, "bare_messages --read-text failed: %s\n",
                 reading_run ? reading_run->err.c_str() : "timeout");
    return 1;
  }
  const json reading_floor = json::parse(reading_run->out);

  FakePlatformOptions options;
  options.port = test_port();
  FakePlatform server(test_cert_file(), test_key_file(), options);
  const std::string page =
      "<!doctype html><meta charset=utf-8><script>"
      "var inv = function (c, a) { return window.__WEBSHELL__.core.invoke(c, a || {}); };"
      "window.benchSend = function (t) { return inv('velto_torvan_cancel', {data: t}); };"
      "window.benchBegin = function (n) { return inv('velto_torvan_begin', "
      "{filename: 'bench.AppImage', total: n}); };"
      "window.benchChunk = function (t) { return inv('velto_torvan_chunk', {data: t}); };"
      "window.benchEnd = function () { return inv('velto_torvan_cancel'); };"
      "window.benchFinish = function (r) { r.kind = 'bench'; return fetch('/__report', "
      "{method: 'POST', headers: {'content-type': 'application/json'}, body: JSON.stringify(r)}); };"
      "</script><script>" + script + "</script>";
  server.route("GET", "/app/ko-sketch", Response::html(page));

  LaunchOptions o;
  o.env = fresh_home_env("bench");
  o.env["VELTO_SHARED_SIGNIN"] = "0";
  Process app(program, o);
  auto report = server.wait_for_report("bench", 300s);
  if (!report || report->data.contains("error")) {
    std::fprintf(stderr, "the program's page did not report: %s\n%s\n",
                 report ? report->data.dump().c_str() : "timeout", app.describe().c_str());
    return 1;
  }
  const json& r = report->data;
  const double bytes = r["bytes"].get<double>();
  const double floor_ms = best(floor["floor_ms"]);
  const double reading_ms = best(reading_floor["floor_ms"]);
  std::printf("page to file: %.0f MiB in %zu pieces of 2 MiB (%.0f MiB of base64), best of %zu\n",
              bytes / (1 << 20), static_cast<std::size_t>(bytes / (2 << 20)),
              r["text_bytes"].get<double>() / (1 << 20), r["path_ms"].size());
  std::printf("%-44s %12s %14s %9s %11s\n", "", "time", "file bytes", "of floor",
              "of reading");
  print_row("bare script messages (floor)", floor_ms, bytes, floor_ms, reading_ms);
  print_row("bare script messages, handler reads the text", reading_ms, bytes, floor_ms,
            reading_ms);
  print_row("program bridge, command ignores the text", best(r["floor_ms"]), bytes, floor_ms,
            reading_ms);
  print_row("velto_torvan_begin + velto_torvan_chunk", best(r["path_ms"]), bytes, floor_ms,
            reading_ms);
  return 0;
}
