// fake-platform: the test platform server as a program of its own, for scripts and for trying
// pages by hand. Stops on SIGINT or SIGTERM.
//
//   fake-platform [--port N] [--cert F --key F] [--root DIR] [--panel FILE] [--routes FILE]
//                 [--log FILE]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "fake_platform.h"

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "fake-platform: %s\n"
               "usage: fake-platform [--port N] [--cert FILE --key FILE] [--root DIR]\n"
               "                     [--panel FILE] [--routes FILE] [--log FILE]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using velto::test::FakePlatform;
  velto::test::FakePlatformOptions options;
  options.control = true;
  std::string cert = velto::test::test_cert_file();
  std::string key = velto::test::test_key_file();
  std::string panel, routes_file;
  if (const char* port = std::getenv("VELTO_TEST_PORT")) options.port = std::atoi(port);

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage(("missing value for " + arg).c_str());
    std::string value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      long p = std::strtol(value.c_str(), &end, 10);
      if (*end || p < 0 || p > 65535) return usage("bad port");
      options.port = static_cast<int>(p);
    } else if (arg == "--cert") {
      cert = value;
    } else if (arg == "--key") {
      key = value;
    } else if (arg == "--root") {
      options.root = value;
    } else if (arg == "--log") {
      options.log_file = value;
    } else if (arg == "--panel") {
      panel = value;
    } else if (arg == "--routes") {
      routes_file = value;
    } else {
      return usage(("unknown option " + arg).c_str());
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    FakePlatform server(cert, key, options);
    if (!panel.empty()) server.route("GET", "/app/ko-sketch", velto::test::Response::from_file(panel));
    if (!routes_file.empty()) {
      std::ifstream in(routes_file);
      auto list = nlohmann::json::parse(in, nullptr, false);
      if (!list.is_array()) return usage("the routes file must hold a JSON list");
      for (const auto& item : list) {
        std::string error;
        auto r = velto::test::response_from_json(item, &error);
        if (!r || !item.contains("path") || !item["path"].is_string())
          return usage(("bad route: " + (r ? std::string("no path") : error)).c_str());
        server.route(item.value("method", "GET"), item["path"].get<std::string>(), *r);
      }
    }
    std::cout << "fake-platform: listening on " << server.origin() << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
