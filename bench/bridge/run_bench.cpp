// Runs the bare round trip and the shell's bridge in turn, five rounds each, alternating, and
// prints min / median / max of each one's per-round median time per call, and their ratio.
// Then runs the bare size sweep five times and prints, per text size, min / median / max of the
// time per call as a script message and as a fetch body. Needs a display (for example under
// xvfb-run).
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

bool run(const char* program, const char* arg, nlohmann::json& out) {
  gchar* text = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gchar* argv[] = {program, arg, nullptr};
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                    nullptr, &text, nullptr, &status, &error)) {
    std::fprintf(stderr, "bench: cannot run %s: %s\n", program, error->message);
    g_error_free(error);
    return false;
  }
  std::string s = text ? text : "";
  g_free(text);
  auto at = s.find("means ");
  if (at == std::string::npos) {
    std::fprintf(stderr, "bench: %s gave no result\n", program);
    return false;
  }
  out = nlohmann::json::parse(s.substr(at + 6, s.find('\n', at) - at - 6));
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print(const char* what, const std::vector<double>& v) {
  std::printf("%-44s min %.4f  median %.4f  max %.4f ms per call (%zu rounds)\n", what,
              *std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end()),
              v.size());
}

}  // namespace

int main() {
  std::vector<double> bare, shell;
  for (int round = 0; round < 5; ++round) {
    nlohmann::json a, b;
    // The order turns each round.
    const bool bare_first = round % 2 == 0;
    if (!run(bare_first ? BENCH_BARE : BENCH_SHELL, nullptr, a) ||
        !run(bare_first ? BENCH_SHELL : BENCH_BARE, nullptr, b))
      return 1;
    bare.push_back(median((bare_first ? a : b).get<std::vector<double>>()));
    shell.push_back(median((bare_first ? b : a).get<std::vector<double>>()));
  }
  print("bare script message with reply", bare);
  print("shell bridge, shell:app.version", shell);
  std::printf("ratio of medians shell / bare: %.3f (goal: at most 1.1)\n", median(shell) / median(bare));

  std::map<int, std::vector<double>> message, fetched;
  for (int round = 0; round < 5; ++round) {
    nlohmann::json r;
    if (!run(BENCH_BARE, "--sweep", r)) return 1;
    for (auto& [size, v] : r.items()) {
      message[std::stoi(size)].push_back(v["message"]);
      fetched[std::stoi(size)].push_back(v["fetch"]);
    }
  }
  std::printf(
      "\ntext size: script message (handler reads it) vs fetch POST to a private scheme,\n"
      "ms per call, min / median / max over 5 runs\n");
  for (auto& [size, v] : message) {
    const auto& f = fetched[size];
    std::printf("%8d  message %.3f / %.3f / %.3f   fetch %.3f / %.3f / %.3f\n", size,
                *std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end()),
                *std::min_element(f.begin(), f.end()), median(f), *std::max_element(f.begin(), f.end()));
  }
  return 0;
}
