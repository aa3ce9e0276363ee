// Splash hand-over: the page-ready flag, the gate and the watchdog.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "common/command_result.h"
#include "webshell/shell.h"

namespace velto {

// Raised once by velto_app_ready, polled by the splash watchdog.
extern std::atomic<std::uint8_t> PAGE_READY;

struct SplashWatch {
  webshell::Window main;
  webshell::App app;
};

// Timing of the watchdog; tests shorten it, or run it on a clock of their own.
struct SplashTiming {
  std::chrono::milliseconds first_wait{1500};
  std::chrono::milliseconds between_looks{100};
  std::int64_t give_up_seconds = 30;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
};

struct SplashClose {
  std::int64_t elapsed_ms = 0;
  bool page_ready = false;
};

// The watchdog's wait: first_wait, then a look every between_looks until `ready` is raised or
// give_up_seconds whole seconds have passed.
SplashClose wait_for_splash_close(const std::atomic<std::uint8_t>& ready, const SplashTiming& timing);

CommandResult velto_app_ready(const webshell::Window& window);
CommandResult velto_gate_show(const webshell::Window& window);

// The watchdog thread's body.
void splash_watchdog(SplashWatch watch, SplashTiming timing = {});
// "splash: closed after {} ms ({})\n"
std::string splash_log_line(std::int64_t elapsed_ms, bool page_ready);

}  // namespace velto
