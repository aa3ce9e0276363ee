// Hands work to the UI thread. GTK and WebKit are touched only there; every other thread
// queues closures that the UI loop runs in the order they were queued.
#pragma once

#include <functional>

namespace webshell::detail {

// On the UI thread, before its loop runs: from now on posts are accepted.
void ui_loop_start();
// On the UI thread, after its loop has returned: refuses further posts, then runs what was
// queued, so nobody waits forever for an answer that the ended loop would have given.
void ui_loop_stop();
bool on_ui_thread();
// Queues the task for the UI loop; false once the loop has ended (or before it started).
bool post_to_ui(std::function<void()> task);

}  // namespace webshell::detail
