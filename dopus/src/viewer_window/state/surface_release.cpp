#include "viewer_window/state/surface_release.h"

#include <mutex>
#include <utility>
#include <vector>

#include "services/detached_work.h"
#include "tarnwick/base/log.h"

namespace tarnwick::dopus {

namespace {

struct ParkedBuilds {
    std::mutex mutex;
    std::vector<std::shared_ptr<SurfaceBuild>> builds;
};

ParkedBuilds& parked() {
    static ParkedBuilds* list = new ParkedBuilds;  // never destroyed: a wait at exit helps no one
    return *list;
}

std::vector<std::shared_ptr<SurfaceBuild>> take_parked() {
    ParkedBuilds& p = parked();
    std::lock_guard lock(p.mutex);
    return std::exchange(p.builds, {});
}

}  // namespace

void release_surface_build(SurfaceBuild build) {
    if (!build.valid()) return;
    // The closure owns the build alone. Run, it lets go of it (and of the
    // parked ones) on the job's thread; destroyed unrun because no job could
    // start, it parks the build instead of waiting for it here.
    struct HandOff {
        std::shared_ptr<SurfaceBuild> build;
        bool ran = false;
        ~HandOff() {
            if (ran || !build) return;
            try {
                ParkedBuilds& p = parked();
                std::lock_guard lock(p.mutex);
                p.builds.push_back(std::move(build));
            } catch (...) {
                // Out of memory: the build is waited for here after all.
            }
        }
    };
    auto hand_off = std::make_shared<HandOff>();
    hand_off->build = std::make_shared<SurfaceBuild>(std::move(build));
    auto job = [hand_off]() {
        hand_off->ran = true;
        auto others = take_parked();
        others.clear();
        hand_off->build.reset();
    };
    if (!run_detached(std::move(job)))
        TW_WARN("viewer: no job to let go of a weight-paint surface still being built; it waits for the next one");
}

size_t parked_surface_builds() {
    ParkedBuilds& p = parked();
    std::lock_guard lock(p.mutex);
    return p.builds.size();
}

}  // namespace tarnwick::dopus
