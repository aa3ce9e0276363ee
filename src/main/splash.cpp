#include "main/splash.h"

#include "main/own_page.h"

namespace velto {

std::atomic<std::uint8_t> PAGE_READY{0};

CommandResult velto_app_ready(const webshell::Window& window) {
  if (!is_own_page(window)) return CommandResult::fail("ready: not the application's own page");
  PAGE_READY.exchange(1);
  return CommandResult::ok();
}

CommandResult velto_gate_show(const webshell::Window& window) {
  if (!is_own_page(window)) return CommandResult::fail("gate: not the application's own page");
  auto shown = webshell::show_window(window);
  if (!shown) return CommandResult::fail(shown.error().message);
  return CommandResult::ok();
}

std::string splash_log_line(std::int64_t elapsed_ms, bool page_ready) {
  return "splash: closed after " + std::to_string(elapsed_ms) + " ms (" +
         (page_ready ? "page ready" : "timeout") + ")\n";
}

SplashClose wait_for_splash_close(const std::atomic<std::uint8_t>& ready, const SplashTiming& timing) {
  using clock = std::chrono::steady_clock;
  const auto t0 = timing.now();
  auto elapsed = [&] {
    auto d = timing.now() - t0;
    return d < clock::duration::zero() ? clock::duration::zero() : d;
  };
  timing.sleep(timing.first_wait);
  while (ready.load() == 0 &&
         std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count() < timing.give_up_seconds) {
    timing.sleep(timing.between_looks);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()).count();
  return SplashClose{ms, ready.load() != 0};
}

void splash_watchdog(SplashWatch watch, SplashTiming timing) {
  const auto [ms, ready] = wait_for_splash_close(PAGE_READY, timing);
  webshell::print_stderr(splash_log_line(ms, ready));
  (void)webshell::show_window(watch.main);
  (void)webshell::focus_window(watch.main);
  if (auto splash = webshell::find_webview_window(watch.app, "splash")) {
    (void)webshell::close_window(*splash);
  }
}

}  // namespace velto
