// The chunk decoder against OpenSSL's block decoder on the same text. The decoder's own rules
// (white space, "=" ends, no length rule) cost nothing on clean input, so both see the same
// plain base64 of random bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "torvan/base64_chunk.h"
#include "torvan/downloads.h"

namespace {

const std::string& text_of(std::size_t text_size) {
  static std::string small, large;
  std::string& t = text_size == (2u << 20) ? small : large;
  if (t.empty()) {
    const std::size_t raw_size = text_size / 4 * 3;
    std::vector<unsigned char> raw(raw_size);
    std::mt19937_64 rng(3);
    for (auto& b : raw) b = static_cast<unsigned char>(rng());
    t.resize(text_size);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(t.data()), raw.data(), static_cast<int>(raw_size));
  }
  return t;
}

// As the chunk command runs it: a fresh output buffer per chunk.
void BM_DecodeBase64Chunk(benchmark::State& state) {
  const std::string& text = text_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = velto::decode_base64_chunk(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The decoding loop alone, into a buffer kept between runs, as the reference below.
void BM_DecodeBase64Into(benchmark::State& state) {
  const std::string& text = text_of(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(velto::base64_chunk_capacity(text.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(velto::decode_base64_into(text, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OpenSslDecodeBlock(benchmark::State& state) {
  const std::string& text = text_of(static_cast<std::size_t>(state.range(0)));
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(
        out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

constexpr std::int64_t MiB2 = 2 << 20;
constexpr std::int64_t MiB64 = 64 << 20;

}  // namespace

BENCHMARK(BM_DecodeBase64Chunk)->Arg(MiB2)->Arg(MiB64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBase64Into)->Arg(MiB2)->Arg(MiB64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslDecodeBlock)->Arg(MiB2)->Arg(MiB64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
