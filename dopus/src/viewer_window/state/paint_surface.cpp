#include "viewer_window/state/paint_surface.h"

#include <mutex>
#include <utility>
#include <vector>

#include "tarnwick/base/detached_work.h"

namespace tarnwick::dopus {
namespace {

// Futures of abandoned surface tasks that no release job could take. Their
// destruction waits for the task, so it happens on a worker's thread: the
// next release job takes the whole list with it.
struct ParkedSurfaces {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> held;
};

ParkedSurfaces& parked() {
    static ParkedSurfaces* list = new ParkedSurfaces;  // never destroyed: no wait at process exit
    return *list;
}

std::vector<std::shared_ptr<void>> take_parked() {
    ParkedSurfaces& p = parked();
    std::lock_guard lock(p.mutex);
    return std::exchange(p.held, {});
}

// Hand-over between the caller and its release job: the caller keeps a share
// of the hand-over, so that a refused job (whose closure dies unrun on the
// caller's thread) never drops the last owner of the future there.
struct Handover {
    std::mutex mutex;
    std::shared_ptr<void> holder;
};

}  // namespace

std::shared_ptr<const Scene> make_paint_snapshot(const Scene& model) {
    auto snapshot = std::make_shared<Scene>();
    snapshot->positions = model.positions;
    snapshot->indices = model.indices;
    snapshot->bounds = model.bounds;
    snapshot->bones = model.bones;
    return snapshot;
}

void release_detached(std::shared_ptr<void> holder) {
    if (!holder) return;
    auto handover = std::make_shared<Handover>();
    handover->holder = std::move(holder);
    const bool started = run_detached([handover] {
        std::shared_ptr<void> mine;
        {
            std::lock_guard lock(handover->mutex);
            mine = std::move(handover->holder);
        }
        std::vector<std::shared_ptr<void>> earlier = take_parked();
        mine.reset();  // waits here, on the job's thread, for the abandoned build
        earlier.clear();
    });
    if (started) return;
    std::shared_ptr<void> unreleased;
    {
        std::lock_guard lock(handover->mutex);
        unreleased = std::move(handover->holder);
    }
    if (!unreleased) return;
    ParkedSurfaces& p = parked();
    std::lock_guard lock(p.mutex);
    p.held.push_back(std::move(unreleased));
}

size_t drain_parked_paint_surfaces() {
    std::vector<std::shared_ptr<void>> held = take_parked();
    const size_t n = held.size();
    held.clear();
    return n;
}

size_t parked_paint_surface_count() {
    ParkedSurfaces& p = parked();
    std::lock_guard lock(p.mutex);
    return p.held.size();
}

}  // namespace tarnwick::dopus
