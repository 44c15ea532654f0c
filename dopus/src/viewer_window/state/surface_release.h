// Letting go of a weight-paint surface still being built without waiting for
// it. The future of an asynchronous task blocks in its destructor until the
// task has ended, so the last owner must not be the UI thread: the future is
// handed to a detached release job, which owns it alone and waits on its own
// thread. When no job can be started the future is parked in a process-wide
// list, which the next release job empties (the builds there are waited for
// on that job's thread).
#pragma once

#include <cstddef>
#include <future>
#include <memory>

#include "viewer_window/state/seams.h"

namespace tarnwick::dopus {

using SurfaceBuild = std::future<std::shared_ptr<const ViewerWeightPaintSurface>>;

// Never waits for the build. An empty future is ignored.
void release_surface_build(SurfaceBuild build);

// For tests: the builds parked now, waiting for the next release job.
size_t parked_surface_builds();

}  // namespace tarnwick::dopus
