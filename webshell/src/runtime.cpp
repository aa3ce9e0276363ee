#include "webshell/runtime.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

namespace webshell {

ThreadPool::ThreadPool(Options options) : options_(std::move(options)) {
  options_.max_threads = std::max<std::size_t>(1, options_.max_threads);
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  work_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

Status ThreadPool::push(std::function<void()> job) {
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(job));
  if (idle_ < queue_.size() && threads_ < options_.max_threads) {
    try {
      auto body = [this] { run(); };
      if (options_.start_thread) {
        options_.start_thread(body);
      } else {
        std::thread(body).detach();
      }
      ++threads_;
      ++idle_;
    } catch (const std::exception& e) {
      if (threads_ == 0) {
        // Nobody would ever run it; the job's captures go outside the lock.
        std::function<void()> dropped = std::move(queue_.back());
        queue_.pop_back();
        lock.unlock();
        return Error{std::string("no thread could be started: ") + e.what()};
      }
      // The threads there are take it up in turn.
    }
  }
  work_.notify_one();
  return {};
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void ThreadPool::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait_for(lock, options_.idle_timeout, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) break;  // idle for too long, or the pool is going
    --idle_;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // the job's captures go before the lock is taken again
    lock.lock();
    ++idle_;
  }
  --idle_;
  --threads_;
  ended_.notify_all();
}

namespace {

constexpr std::chrono::milliseconds kIdleTimeout{2000};

std::mutex starter_mu;
ThreadPool::ThreadStarter& starter() {
  static ThreadPool::ThreadStarter* s = new ThreadPool::ThreadStarter();
  return *s;
}

void start_runtime_thread(std::function<void()> body) {
  ThreadPool::ThreadStarter start;
  {
    std::lock_guard lock(starter_mu);
    start = starter();
  }
  if (start) return start(std::move(body));
  std::thread(std::move(body)).detach();
}

struct Runtime {
  // Tasks never wait for blocking jobs (those answer through continuations), so a fixed number
  // of workers cannot deadlock.
  ThreadPool workers{{worker_thread_limit(), kIdleTimeout, start_runtime_thread}};
  ThreadPool blocking{{kBlockingThreadLimit, kIdleTimeout, start_runtime_thread}};
};

Runtime& runtime() {
  // Lives until the process ends; its threads are detached and never joined.
  static Runtime* rt = new Runtime();
  return *rt;
}

}  // namespace

std::size_t worker_thread_limit() { return std::max(2u, std::thread::hardware_concurrency()); }

void set_runtime_thread_starter(ThreadPool::ThreadStarter start) {
  std::lock_guard lock(starter_mu);
  starter() = std::move(start);
}

Status spawn_command_task(std::function<void()> task) { return runtime().workers.push(std::move(task)); }

Status spawn_blocking(std::function<void()> job) { return runtime().blocking.push(std::move(job)); }

}  // namespace webshell
