// The automatic rigger on a background thread: a fit (the rigging entry on a
// private copy of the shown model) or a re-bind (the skin weights of the
// model's own bones with per-bone reach), one at a time. Each run has its own
// Shared record held by the job and the worker; the owner polls `running`,
// takes the rigged copy with `take_result` and reads `error`. Every member
// is called on the owner's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/rig/fit/autorig_report.h"
#include "tarnwick/rig/fit/guide_joints.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Limb-end points placed by the user on the figure.
struct AutorigLandmarks {
    std::vector<Vec3> points;
};

}  // namespace tarnwick

namespace tarnwick::dopus {

// A ray through the model, as from the camera through the pixel where a guide
// was dropped.
struct GuideAim {
    Vec3 origin;
    Vec3 direction;
};

struct AutorigGuideAims {
    std::array<GuideAim, kGuideCount> aims{};
    std::array<uint8_t, kGuideCount> set{};
};

class AutorigJob {
public:
    enum State : uint8_t { idle = 0, running_state = 1, done = 2, failed = 3 };

    // One run's record; the worker writes the plain fields before its final
    // release store of `state`, the owner reads them after it saw the state.
    struct Shared {
        std::atomic<uint8_t> state{running_state};
        std::atomic<uint8_t> cancel{0};
        std::atomic<uint8_t> source{0};
        std::string error;
        std::unique_ptr<Scene> result;
        AutorigGuides guides;
        bool guides_valid = false;
    };

    AutorigJob() = default;
    AutorigJob(const AutorigJob&) = delete;
    AutorigJob& operator=(const AutorigJob&) = delete;
    ~AutorigJob();

    // A fit; false while a run is going, for a scene without positions, or
    // when the worker could not start. `on_fitted` runs on the worker with the
    // rigged copy before it is published.
    bool start(const Scene& scene, const AutorigLandmarks& landmarks, bool shape, const AutorigGuides& guides,
               const AutorigGuideAims& aims, std::function<void(Scene&)> on_fitted = {});
    // A re-bind of the scene's bones; false as start, and for no bones.
    bool start_bind(const Scene& scene, std::vector<tarnwick::BoneReach> reaches, bool rigid);

    void cancel();
    bool running() const;
    // The rigged copy once a run is done (none after a cancel); the state
    // returns to idle.
    std::unique_ptr<Scene> take_result();
    std::string error() const;
    AutorigGuides guides() const;
    void clear_guides();
    // The newest run's state and fit source (0 without a run).
    uint8_t state() const;
    uint8_t source() const;
    // The runs started so far: the newest run's number (0 before the first),
    // so the owner can tell a run's outcome from the one before it.
    uint64_t runs_started() const { return runs_started_; }
    // The newest run's record, none before the first run (the owner's tests
    // read its flags).
    const std::shared_ptr<Shared>& newest_run() const { return shared_; }

    // The text of a run that threw for want of memory.
    static constexpr const char* kOutOfRoom = "the fit ran out of room to work in";
    // The text of a run that threw anything else.
    static constexpr const char* kFault = "the fit stopped on an internal fault";

private:
    bool launch(std::function<void(Shared&)> body);

    std::shared_ptr<Shared> shared_;
    AutorigGuides kept_guides_;
    bool guides_cleared_ = false;
    uint64_t runs_started_ = 0;
};

}  // namespace tarnwick::dopus
