// The page both benchmark programs load: it makes 3,000 calls in sequence (after a warm-up),
// in 10 batches of 300, and hands back the mean time per call of each batch. Batches, since
// the engine's clock is too coarse to time a single call.
#pragma once

inline constexpr const char* kBenchPage = R"(<!doctype html><html><body><script>
(async () => {
  const call = window.BENCH_CALL;
  for (let i = 0; i < 200; ++i) await call();
  const means = [];
  for (let b = 0; b < 10; ++b) {
    const start = performance.now();
    for (let i = 0; i < 300; ++i) await call();
    means.push((performance.now() - start) / 300);
  }
  window.BENCH_DONE(means);
})();
</script></body></html>)";
