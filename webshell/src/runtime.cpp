#include "webshell/runtime.h"

#include <condition_variable>
#include <deque>
#include <algorithm>
#include <mutex>
#include <thread>

namespace webshell {
namespace {

// A pool of detached threads fed from one queue. With `grow`, a new thread starts whenever a
// job arrives and no thread is idle.
class Pool {
 public:
  Pool(unsigned fixed, bool grow) : grow_(grow) {
    for (unsigned i = 0; i < fixed; ++i) start_thread();
  }

  void push(std::function<void()> job) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(job));
    if (grow_ && idle_ < queue_.size()) start_thread_locked();
    cv_.notify_one();
  }

 private:
  void start_thread() {
    std::unique_lock lock(mu_);
    start_thread_locked();
  }
  void start_thread_locked() {
    ++threads_;
    std::thread([this] { run(); }).detach();
  }
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  bool grow_;
};

struct Runtime {
  // Workers never block for long on their own; tasks that wait for a blocking job do, so the
  // worker pool may grow as well rather than deadlock when all workers wait.
  Pool workers{std::max(2u, std::thread::hardware_concurrency()), true};
  Pool blocking{0, true};
};

Runtime& runtime() {
  // Lives until the process ends; threads are detached and never joined.
  static Runtime* rt = new Runtime();
  return *rt;
}

}  // namespace

void ensure_async_runtime() { (void)runtime(); }

void spawn_command_future(std::function<void()> task) { runtime().workers.push(std::move(task)); }

void spawn_blocking(std::function<void()> job) { runtime().blocking.push(std::move(job)); }

}  // namespace webshell
