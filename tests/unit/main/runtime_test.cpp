#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <system_error>
#include <thread>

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
  constexpr int n = 200;  // more tasks than workers, each waiting on a job
  std::atomic<int> done{0};
  std::promise<void> finished;
  for (int i = 0; i < n; ++i) {
    webshell::spawn_command_task([&] {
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

// A gate that jobs wait at until the test opens it, counting how many wait at once.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int inside = 0, most = 0, passed = 0;
  void pass() {
    std::unique_lock lock(mu);
    most = std::max(most, ++inside);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --inside;
    ++passed;
    cv.notify_all();
  }
  void wait_inside(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return inside >= n; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  void wait_passed(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return passed >= n; });
  }
};

std::system_error no_threads() { return std::system_error(EAGAIN, std::generic_category()); }

// Beyond its bound the pool queues: three threads run forty jobs, each once.
TEST(ThreadPool, QueuesBeyondItsBound) {
  Gate gate;
  webshell::ThreadPool pool({.max_threads = 3});
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(pool.push([&] { gate.pass(); }));
  gate.wait_inside(3);
  EXPECT_EQ(pool.thread_count(), 3u);
  gate.release();
  gate.wait_passed(40);
  EXPECT_EQ(gate.passed, 40);
  EXPECT_EQ(gate.most, 3);
}

// Idle threads end; the next job starts one again.
TEST(ThreadPool, IdleThreadsEnd) {
  webshell::ThreadPool pool({.max_threads = 4, .idle_timeout = std::chrono::milliseconds(1)});
  std::promise<void> ran;
  ASSERT_TRUE(pool.push([&] { ran.set_value(); }));
  ran.get_future().wait();
  while (pool.thread_count() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::promise<void> again;
  ASSERT_TRUE(pool.push([&] { again.set_value(); }));
  again.get_future().wait();
}

// A thread that cannot be started fails the push only when no thread could ever run the job;
// otherwise the job waits for the threads there are.
TEST(ThreadPool, StartFailure) {
  bool ran = false;
  {
    webshell::ThreadPool none(
        {.max_threads = 4, .start_thread = [](std::function<void()>) { throw no_threads(); }});
    const webshell::Status pushed = none.push([&] { ran = true; });
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().message, "no thread could be started: " + std::string(no_threads().what()));
    EXPECT_EQ(none.thread_count(), 0u);
  }
  EXPECT_FALSE(ran);

  int started = 0;
  Gate gate;
  webshell::ThreadPool one({.max_threads = 4, .start_thread = [&](std::function<void()> body) {
                              if (started++ > 0) throw no_threads();
                              std::thread(std::move(body)).detach();
                            }});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(one.push([&] { gate.pass(); }));
  gate.release();
  gate.wait_passed(5);
  EXPECT_EQ(one.thread_count(), 1u);
  EXPECT_EQ(gate.most, 1);
}

// A job that cannot be queued still reaches its continuation, at once and on the calling
// thread; one that throws reaches it as failed. In a child process: the runtime is made once
// per process, and its starter is changed here.
TEST(RuntimeDeathTest, ContinuationAnswersEveryEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        webshell::set_runtime_thread_starter([](std::function<void()>) { throw no_threads(); });
        bool not_run = false;
        const auto caller = std::this_thread::get_id();
        webshell::spawn_blocking_then([] { return 1; },
                                      [&](webshell::JobOutcome<int> o) {
                                        not_run = std::get_if<webshell::JobEnd>(&o) &&
                                                  std::get<webshell::JobEnd>(o) ==
                                                      webshell::JobEnd::not_run &&
                                                  std::this_thread::get_id() == caller;
                                      });
        webshell::set_runtime_thread_starter(nullptr);
        std::promise<bool> threw;
        webshell::spawn_blocking_then([]() -> int { throw std::runtime_error("x"); },
                                      [&](webshell::JobOutcome<int> o) {
                                        threw.set_value(std::get_if<webshell::JobEnd>(&o) &&
                                                        std::get<webshell::JobEnd>(o) ==
                                                            webshell::JobEnd::threw);
                                      });
        std::promise<int> value;
        webshell::spawn_blocking_then([] { return 7; },
                                      [&](webshell::JobOutcome<int> o) {
                                        value.set_value(std::get_if<int>(&o) ? std::get<int>(o) : -1);
                                      });
        const bool ok = not_run && threw.get_future().get() && value.get_future().get() == 7;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
