// The ground of the GoogleTest fixtures that drive the real program: the fake platform on the
// test build's port, a page driver on it, and one start of the program at a time.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "driven_page.h"
#include "e2e_env.h"
#include "fake_platform.h"
#include "process.h"
#include "x11_windows.h"

namespace velto::test {

class ProgramTest : public ::testing::Test {
 protected:
  using Env = std::map<std::string, std::optional<std::string>>;

  // Skips without a test desktop. A fixture that adds to this calls it first and stops when
  // IsSkipped() or HasFatalFailure().
  void SetUp() override {
#ifdef VELTO_PROGRAM_PATH
    ::setenv("VELTO_PROGRAM", VELTO_PROGRAM_PATH, 0);  // the program this build made
#endif
    if (!display_available() || !window_manager_running()) GTEST_SKIP() << "no test desktop";
    FakePlatformOptions options;
    options.port = test_port();
    server_ = std::make_unique<FakePlatform>(test_cert_file(), test_key_file(), options);
    pages_ = std::make_unique<PageDriver>(*server_);
  }

  // `page` at the panel's address and at each of `below` under it ("extra": /app/ko-sketch/extra).
  void serve_panel(const std::string& page, std::initializer_list<const char*> below) {
    server_->route("GET", "/app/ko-sketch", Response::html(page));
    for (const char* name : below)
      server_->route("GET", std::string("/app/ko-sketch/") + name, Response::html(page));
  }

  // A fresh home named `label`, the shared sign-in off, and texts in C.UTF-8 whatever the
  // test desktop's language.
  static Env program_env(const std::string& label) {
    Env env = fresh_home_env(label);
    env["VELTO_SHARED_SIGNIN"] = "0";
    env["LC_ALL"] = "C.UTF-8";
    env["LANGUAGE"] = std::nullopt;
    return env;
  }

  std::unique_ptr<FakePlatform> server_;
  std::unique_ptr<PageDriver> pages_;
  std::unique_ptr<Process> app_;
};

}  // namespace velto::test
