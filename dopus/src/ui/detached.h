// Detached work as the toolkit sees it: one closure run once on a thread of
// its own. The viewer installs its own runner (which keeps the module loaded
// while the closure runs); until then a plain detached thread serves.
#pragma once

#include <functional>

namespace tarnwick::ui {

// Takes the job over; true when it will run exactly once, false when it
// never will.
using DetachedRunner = bool (*)(std::function<void()> job);

// Replaces the runner; null restores the plain thread.
void set_detached_runner(DetachedRunner runner);

bool run_detached(std::function<void()> job);

}  // namespace tarnwick::ui
