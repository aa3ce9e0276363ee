// A thread that plays the UI thread for the shell's unit tests: it owns the default main
// context and runs its loop, and the shell's posts go to it.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <thread>

#include "ui_loop.h"

namespace webshell::detail {

class UiThread {
 public:
  UiThread() {
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
      loop_ = g_main_loop_new(nullptr, FALSE);
      ui_loop_start();
      id_ = std::this_thread::get_id();
      started.set_value();
      g_main_loop_run(loop_);
    });
    ready.wait();
  }
  ~UiThread() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  std::thread::id id() const { return id_; }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::thread::id id_;
};

inline UiThread& ui() {
  static UiThread* t = new UiThread;  // lives for the whole test program
  return *t;
}

// Runs the task on the UI thread and waits for it; false when it could not be posted.
inline bool run_on_ui(const std::function<void()>& task) {
  ui();
  std::promise<void> done;
  if (!post_to_ui([&] {
        task();
        done.set_value();
      }))
    return false;
  done.get_future().wait();
  return true;
}

}  // namespace webshell::detail
