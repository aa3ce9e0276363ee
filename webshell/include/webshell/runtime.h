// The task runtime of page commands: worker threads for command tasks and a separate, growing
// pool for blocking jobs (keyring, network, package tool), so a slow job never starves tasks.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace webshell {

// Creates the process-wide runtime on first use; later calls return at once.
void ensure_async_runtime();

// Runs a command task on a worker thread, detached: nobody waits for it.
void spawn_command_future(std::function<void()> task);

// Queues a job on the blocking pool. The pool grows while every thread is busy, so a job never
// waits behind another blocking job.
void spawn_blocking(std::function<void()> job);

// Runs a blocking job and gives its result as a future. A job that throws, or that cannot be
// run, makes the future hold an exception (the caller maps it to its own "worker" failure).
template <class F>
auto spawn_blocking_job(F&& job) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
  auto fut = task->get_future();
  spawn_blocking([task] { (*task)(); });
  return fut;
}

}  // namespace webshell
