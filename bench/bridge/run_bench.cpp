// Runs the bare round trip and the shell's bridge in turn, five times each, and prints the
// median time per call of each and their ratio. Needs a display (for example under xvfb-run).
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

bool run(const char* program, std::vector<double>& means) {
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gchar* argv[] = {program, nullptr};
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                    nullptr, nullptr, &out, nullptr, &status, &error)) {
    std::fprintf(stderr, "bench: cannot run %s: %s\n", program, error->message);
    g_error_free(error);
    return false;
  }
  std::string text = out ? out : "";
  g_free(out);
  auto at = text.find("means ");
  if (at == std::string::npos) {
    std::fprintf(stderr, "bench: %s gave no result\n", program);
    return false;
  }
  auto line = text.substr(at + 6, text.find('\n', at) - at - 6);
  for (double m : nlohmann::json::parse(line)) means.push_back(m);
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main() {
  std::vector<double> bare, shell;
  for (int round = 0; round < 5; ++round)
    if (!run(BENCH_BARE, bare) || !run(BENCH_SHELL, shell)) return 1;
  const double b = median(bare), s = median(shell);
  std::printf("bare script message with reply: median %.4f ms per call (%zu batches of 300)\n", b,
              bare.size());
  std::printf("shell bridge, shell:app.version: median %.4f ms per call (%zu batches of 300)\n", s,
              shell.size());
  std::printf("ratio shell / bare: %.3f (goal: at most 1.2)\n", s / b);
  return 0;
}
