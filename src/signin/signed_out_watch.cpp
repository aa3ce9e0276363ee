#include "signin/signed_out_watch.h"

#include <pthread.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "signin/signin_log.h"
#include "velto/signin/folder.h"
#include "velto/signin/marker.h"
#include "webshell/url/url.h"

namespace velto::signin {

std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

void note_signed_out_at(std::int64_t marker) {
  std::int64_t seen = LAST_SIGNED_OUT_AT.load();
  while (marker > seen && !LAST_SIGNED_OUT_AT.compare_exchange_weak(seen, marker)) {
  }
}

bool advance_signed_out_at(std::int64_t marker) {
  std::int64_t seen = LAST_SIGNED_OUT_AT.load();
  while (marker > seen) {
    if (LAST_SIGNED_OUT_AT.compare_exchange_weak(seen, marker)) return true;
  }
  return false;
}

namespace {

// Whether loading the target from the page would only move to its fragment: the same address
// but for the fragment, and the target has one. (The very same address loads anew.)
bool same_document(const std::string& page, const webshell::url::Url& target) {
  if (!target.fragment) return false;
  std::optional<webshell::url::Url> current = webshell::url::parse_url(page);
  if (!current || current->href() == target.href()) return false;
  webshell::url::Url bare = target;
  current->fragment.reset();
  bare.fragment.reset();
  return current->href() == bare.href();
}

// UI thread, once the browsing data is gone. A same-document navigation would keep the signed-in
// page: it goes to the start address and is then loaded again from there.
void show_start_address(const webshell::Window& main, const webshell::url::Url& start) {
  const webshell::Expected<std::string> page = webshell::current_url(main);
  const bool same = page.ok() && same_document(page.value(), start);
  (void)webshell::navigate_webview(main, start.href());
  if (same) (void)webshell::reload_webview(main);
}

}  // namespace

bool check_signed_out_elsewhere(const webshell::Window& main, const std::string& start_address) {
  // Computed afresh and read without the lock: the marker is only ever written whole.
  const std::int64_t marker = read_signed_out_at(signin_dir());
  if (advance_signed_out_at(marker)) {
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    if (std::optional<webshell::url::Url> start = webshell::url::parse_url(start_address)) {
      // The start address loads only once the clear has finished, so its request carries no cookie.
      return webshell::clear_browsing_data(main,
                                           [main, start = *start] { show_start_address(main, start); })
          .ok();
    }
    (void)webshell::clear_browsing_data(main);
  }
  return webshell::current_url(main).ok();
}

void signout_watcher(SignoutWatch watch, std::chrono::milliseconds interval, const WatchPause& pause) {
  do {
    if (pause) {
      pause(interval);
    } else {
      std::this_thread::sleep_for(interval);
    }
  } while (check_signed_out_elsewhere(watch.window, watch.start_address));
}

namespace {

// A plain detached thread with a 2 MiB stack; failing to start one is fatal.
void start_plain_thread(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2u * 1024 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto boxed = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t tid;
  const int rc = pthread_create(
      &tid, &attr,
      [](void* p) -> void* {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
        (*f)();
        return nullptr;
      },
      boxed.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) webshell::fatal("failed to spawn thread");
  (void)boxed.release();  // the thread owns it now
}

}  // namespace

void register_signed_out_watch(webshell::Window main, std::string start_address,
                               std::chrono::milliseconds interval) {
  SignoutWatch watch{std::move(main), std::move(start_address)};
  // The window gaining the focus looks at once; the result does not matter there.
  (void)webshell::on_window_focus(
      watch.window, [watch] { (void)check_signed_out_elsewhere(watch.window, watch.start_address); });
  start_plain_thread(
      [watch = std::move(watch), interval]() mutable { signout_watcher(std::move(watch), interval); });
}

}  // namespace velto::signin
