// Reading one bridge call text: our reader against nlohmann::json::parse, in MB/s of text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "json_reader.h"

namespace {

std::string base64_of_random_bytes(std::size_t n) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(42);
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t v = 0;
    for (int k = 0; k < 3; ++k) v = v << 8 | (rng() & 0xFF);
    for (int k = 3; k >= 0; --k) out.push_back(alphabet[(v >> (6 * k)) & 63]);
  }
  return out;
}

// A file write carrying 2.7 MB of base64, as a page sends it.
const std::string& large_call() {
  static const std::string text =
      R"(["app://main/index.html","shell:fs.write",{"path":"exports/report.pdf","data":")" +
      base64_of_random_bytes(2'025'000) + R"(","append":false}])";
  return text;
}

// A typical small call.
const std::string& small_call() {
  static const std::string text =
      R"(["app://main/index.html","shell:window.set_title",{"label":"main","title":"Quarterly )"
      R"(report \u2014 draft","size":{"width":1280,"height":800},"focus":true,"opacity":0.95}])";
  return text;
}

// Non-ASCII prose (Persian, two bytes a letter), 1 MB, for the UTF-8 validation path.
const std::string& text_call() {
  static const std::string text = [] {
    const std::string words[] = {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "\xd8\xaf\xd9\x86\xdb\x8c\xd8\xa7",
                                 "\xd9\x85\xd8\xaa\xd9\x86", "\xda\xa9\xd8\xaa\xd8\xa7\xd8\xa8"};
    std::string body;
    for (std::size_t i = 0; body.size() < 1'000'000; ++i)
      body += words[i % 4] + (i % 9 == 8 ? ". " : " ");
    return R"(["app://main/index.html","shell:clipboard.write_text",{"text":")" + body + R"("}])";
  }();
  return text;
}

// Shown as "MB=<n>/s": megabytes (10^6 bytes) of text read per second.
void report(benchmark::State& state, const std::string& text) {
  state.counters["MB"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                            benchmark::Counter::kIsIterationInvariantRate);
}

void ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    nlohmann::json value;
    if (!webshell::detail::read_json(text, value)) {
      state.SkipWithError("read_json refused the text");
      return;
    }
    benchmark::DoNotOptimize(value);
  }
  report(state, text);
}

void theirs(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
      state.SkipWithError("nlohmann refused the text");
      return;
    }
    benchmark::DoNotOptimize(value);
  }
  report(state, text);
}

void BM_LargeCall_ReadJson(benchmark::State& s) { ours(s, large_call()); }
void BM_LargeCall_Nlohmann(benchmark::State& s) { theirs(s, large_call()); }
void BM_SmallCall_ReadJson(benchmark::State& s) { ours(s, small_call()); }
void BM_SmallCall_Nlohmann(benchmark::State& s) { theirs(s, small_call()); }
void BM_TextCall_ReadJson(benchmark::State& s) { ours(s, text_call()); }
void BM_TextCall_Nlohmann(benchmark::State& s) { theirs(s, text_call()); }

BENCHMARK(BM_LargeCall_ReadJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeCall_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallCall_ReadJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallCall_Nlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextCall_ReadJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextCall_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
