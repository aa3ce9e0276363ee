#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

#include "webshell/runtime.h"

namespace {

// Every blocking job gets a thread of its own while the others wait: 64 jobs that each wait
// for all the others can only finish when none is queued behind another.
TEST(Runtime, BlockingPoolGrowsSoJobsNeverWaitForEachOther) {
  constexpr int n = 64;
  std::latch all_started(n);
  std::vector<std::future<int>> results;
  for (int i = 0; i < n; ++i) {
    results.push_back(webshell::spawn_blocking_job([&all_started, i] {
      all_started.arrive_and_wait();
      return i;
    }));
  }
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(results[i].wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(results[i].get(), i);
  }
}

TEST(Runtime, TasksMayWaitForBlockingJobs) {
  webshell::ensure_async_runtime();
  constexpr int n = 200;  // more tasks than workers, each waiting on a job
  std::atomic<int> done{0};
  std::promise<void> finished;
  for (int i = 0; i < n; ++i) {
    webshell::spawn_command_future([&] {
      auto f = webshell::spawn_blocking_job([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 1;
      });
      if (done.fetch_add(f.get()) + 1 == n) finished.set_value();
    });
  }
  ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done.load(), n);
}

TEST(Runtime, ThrowingJobSurfacesThroughItsFuture) {
  auto f = webshell::spawn_blocking_job([]() -> int { throw std::runtime_error("x"); });
  EXPECT_THROW(f.get(), std::runtime_error);
}

}  // namespace
