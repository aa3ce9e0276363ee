// The task runtime of page commands: a fixed number of worker threads for command tasks, and a
// separate, bounded pool for blocking jobs (keyring, network, package tool), so a slow job never
// starves tasks. Beyond their bounds both queue; their idle threads end. The runtime is made by
// the first call that queues on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include "webshell/expected.h"

namespace webshell {

// Threads fed from one queue: a thread starts when a job arrives and none is idle, up to
// `max_threads`; beyond that jobs wait in the queue. A thread idle for `idle_timeout` ends.
class ThreadPool {
 public:
  // Starts a thread that runs `body`; throws (std::system_error, as std::thread does) when it
  // cannot.
  using ThreadStarter = std::function<void(std::function<void()> body)>;
  struct Options {
    std::size_t max_threads = 1;
    std::chrono::milliseconds idle_timeout{2000};
    ThreadStarter start_thread{};  // none: a detached std::thread
  };

  explicit ThreadPool(Options options);
  // Lets the threads run what is queued, and waits until they have ended.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues the job. Fails, and drops the job unrun, only when the pool has no thread and none
  // can be started; a pool that has threads queues the job for them.
  Status push(std::function<void()> job);

  std::size_t thread_count() const;

 private:
  void run();

  Options options_;
  mutable std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;  // threads waiting for a job, or started and not yet waiting
  bool stopping_ = false;
};

// The runtime's bounds: workers for this machine's cores, and blocking jobs, which mostly wait
// (for a lock, a server, the user), many more side by side.
std::size_t worker_thread_limit();
constexpr std::size_t kBlockingThreadLimit = 64;

// How the runtime's pools start threads from now on; none restores std::thread. For tests that
// make a start fail.
void set_runtime_thread_starter(ThreadPool::ThreadStarter start);

// Runs a command task on a worker thread, detached: nobody waits for it. Fails, with the task
// dropped unrun, when no worker thread can be started.
Status spawn_command_task(std::function<void()> task);

// Queues a job on the blocking pool; fails as spawn_command_task does.
Status spawn_blocking(std::function<void()> job);

// Why a blocking job gave no result.
enum class JobEnd { threw, not_run };
template <class R>
using JobOutcome = std::variant<R, JobEnd>;

// Runs `job` on the blocking pool and then `then(outcome)` on the same thread, so that nobody
// holds a thread waiting for it. When the job cannot be queued, `then` runs at once on the
// calling thread with JobEnd::not_run. Either way `then` runs exactly once.
template <class F, class Then>
void spawn_blocking_then(F job, Then then) {
  using R = std::invoke_result_t<F&>;
  auto next = std::make_shared<Then>(std::move(then));
  Status queued = spawn_blocking([job = std::move(job), next]() mutable {
    JobOutcome<R> outcome = [&]() -> JobOutcome<R> {
      try {
        return job();
      } catch (...) {
        return JobEnd::threw;
      }
    }();
    (*next)(std::move(outcome));
  });
  if (!queued) (*next)(JobOutcome<R>(JobEnd::not_run));
}

// Runs a blocking job and gives its result as a future, for callers that may wait. A job that
// throws, or that cannot be run, makes the future hold an exception (a std::future_error when
// it never ran).
template <class F>
auto spawn_blocking_job(F&& job) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
  auto fut = task->get_future();
  (void)spawn_blocking([task] { (*task)(); });  // not queued: the task goes unrun, the future breaks
  return fut;
}

}  // namespace webshell
