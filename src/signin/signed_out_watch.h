// The signed-out-elsewhere watch: when another program (or this one) signs out everywhere, the
// marker in the sign-in folder grows, and the main window drops its page's session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "webshell/shell.h"

namespace velto::signin {

// The last marker value this process has taken into account; starts at 0.
extern std::atomic<std::int64_t> LAST_SIGNED_OUT_AT;

// Takes a marker value into account without acting on it: the value only ever grows, so a
// marker that could not be read (0) never makes an old sign-out look new again.
void note_signed_out_at(std::int64_t marker);

// Moves LAST_SIGNED_OUT_AT up to the marker; true for the one caller that moved it, so a look
// from the watcher and one from the focus handler at the same moment clear the page once.
bool advance_signed_out_at(std::int64_t marker);

// Reads the marker; when it is newer than the last one seen, clears the window's browsing data
// and sends it to the start address. Whether the watch is to go on (the window still answers).
bool check_signed_out_elsewhere(const webshell::Window& main, const std::string& start_address);

inline constexpr std::chrono::milliseconds kWatchInterval{1500};

struct SignoutWatch {
  webshell::Window window;
  std::string start_address;  // as it was before any hand-off
};

// How the watcher waits between two looks; empty: it sleeps.
using WatchPause = std::function<void(std::chrono::milliseconds)>;

// The watcher thread's body: a look every interval until the window no longer answers.
void signout_watcher(SignoutWatch watch, std::chrono::milliseconds interval = kWatchInterval,
                     const WatchPause& pause = {});

// Adds the main window's focus reaction, then starts the watcher on a plain detached thread.
void register_signed_out_watch(webshell::Window main, std::string start_address,
                               std::chrono::milliseconds interval = kWatchInterval);

}  // namespace velto::signin
