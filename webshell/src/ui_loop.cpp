#include "ui_loop.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace webshell::detail {
namespace {

// One source drains a queue: no allocation per post beyond the closure, strict FIFO order, and
// the queue survives the loop so that ui_loop_stop can still run what was posted.
struct UiQueue {
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
  bool accepting = false;
  GSource* source = nullptr;
  std::atomic<std::thread::id> ui_thread{};
};

UiQueue& queue() {
  static UiQueue* q = new UiQueue;  // never destroyed: threads may post during exit
  return *q;
}

void run_pending() {
  UiQueue& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mu);
    batch.swap(q.tasks);
  }
  for (auto& task : batch) task();
}

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);
  run_pending();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs source_funcs = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};

}  // namespace

void ui_loop_start() {
  UiQueue& q = queue();
  q.ui_thread.store(std::this_thread::get_id());
  std::lock_guard lock(q.mu);
  if (!q.source) {
    q.source = g_source_new(&source_funcs, sizeof(GSource));
    g_source_set_priority(q.source, G_PRIORITY_DEFAULT);
    g_source_set_name(q.source, "webshell-ui-queue");
    g_source_attach(q.source, g_main_context_default());
  }
  q.accepting = true;
  if (!q.tasks.empty()) g_source_set_ready_time(q.source, 0);
}

void ui_loop_stop() {
  UiQueue& q = queue();
  {
    std::lock_guard lock(q.mu);
    q.accepting = false;
  }
  // Tasks may queue nothing new now, so this ends.
  run_pending();
}

bool on_ui_thread() { return queue().ui_thread.load() == std::this_thread::get_id(); }

bool post_to_ui(std::function<void()> task) {
  UiQueue& q = queue();
  std::lock_guard lock(q.mu);
  if (!q.accepting) return false;
  const bool was_empty = q.tasks.empty();
  q.tasks.push_back(std::move(task));
  if (was_empty) g_source_set_ready_time(q.source, 0);  // safe from any thread
  return true;
}

}  // namespace webshell::detail
