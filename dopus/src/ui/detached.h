// Detached work as the toolkit sees it: one closure run once on a thread of
// its own, with the module that holds it pinned while it runs (see
// base/detached_work.h, which the toolkit and the panel text share).
#pragma once

#include "base/detached_work.h"

namespace tarnwick::ui {

using tarnwick::dopus::run_detached;

}  // namespace tarnwick::ui
