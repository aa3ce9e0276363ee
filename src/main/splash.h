// Splash hand-over: the page-ready flag, the gate, the own-page check and the watchdog.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "main/command_result.h"
#include "webshell/shell.h"

namespace velto {

// Raised once by velto_app_ready, polled by the splash watchdog.
extern std::atomic<std::uint8_t> PAGE_READY;

struct SplashWatch {
  webshell::Window main;
  webshell::App app;
};

// Timing of the watchdog; tests shorten it.
struct SplashTiming {
  std::chrono::milliseconds first_wait{1500};
  std::chrono::milliseconds between_looks{100};
  std::int64_t give_up_seconds = 30;
};

bool is_own_page(const webshell::Window& window);
// The same rule on a label and an address, for callers that have them at hand.
bool is_own_page_address(std::string_view label, const std::string& current_address);

CommandResult velto_app_ready(const webshell::Window& window);
CommandResult velto_gate_show(const webshell::Window& window);

// The watchdog thread's body.
void splash_watchdog(SplashWatch watch, SplashTiming timing = {});
// "splash: closed after {} ms ({})\n"
std::string splash_log_line(std::int64_t elapsed_ms, bool page_ready);

}  // namespace velto
