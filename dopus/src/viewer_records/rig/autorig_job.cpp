#include "tarnwick/viewer_records/rig/autorig_job.h"

#include <new>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/rig/fit/autorig.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick::dopus {

namespace {

bool read_cancel(void* user) { return static_cast<AutorigJob::Shared*>(user)->cancel.load() != 0; }

}  // namespace

AutorigJob::~AutorigJob() { cancel(); }

bool AutorigJob::launch(std::function<void(Shared&)> body) {
    if (shared_ && shared_->state.load(std::memory_order_acquire) == running_state) return false;
    if (shared_ && shared_->guides_valid && !guides_cleared_) kept_guides_ = shared_->guides;
    guides_cleared_ = false;
    try {
        auto record = std::make_shared<Shared>();
        // The body (with its copy of the scene) is let go on the worker, so
        // the copy is never freed on the owner's thread.
        const bool started = run_detached([record, body = std::move(body)]() mutable {
            body(*record);
            body = nullptr;
        });
        if (!started) return false;
        shared_ = std::move(record);
        ++runs_started_;
        return true;
    } catch (...) {
        return false;
    }
}

bool AutorigJob::start(const Scene& scene, const AutorigLandmarks& landmarks, bool shape, const AutorigGuides& guides,
                       const AutorigGuideAims& aims, std::function<void(Scene&)> on_fitted) {
    if (running() || scene.positions.empty()) return false;
    try {
        auto copy = std::make_shared<Scene>(scene);
        return launch([copy, points = landmarks.points, shape, guides, aims,
                       on_fitted = std::move(on_fitted)](Shared& record) mutable {
            try {
                AutorigRequest request;
                request.landmarks = points;
                request.shape_fallback = shape ? 1 : 0;
                request.guides = guides.positions;
                request.guide_set = guides.placed;
                for (size_t i = 0; i < kGuideCount; ++i) {
                    if (!aims.set[i]) continue;
                    Vec3 point;
                    if (copy->inside_point_along_ray(Ray{aims.aims[i].origin, aims.aims[i].direction}, point)) {
                        request.guides[i] = point;
                        request.guide_set[i] = 1;
                    }
                }
                request.cancel = read_cancel;
                request.cancel_user = &record;
                AutorigReport report;
                const bool ok = autorig(*copy, &report, request);
                if (ok && on_fitted) on_fitted(*copy);
                const bool cancelled = record.cancel.load() != 0;
                if (ok && !cancelled) record.result = std::make_unique<Scene>(std::move(*copy));
                if (!ok && !cancelled) record.error = failure_text(report);
                bool any = false;
                for (uint8_t p : report.placed) any |= p != 0;
                if (any) {
                    record.guides.positions = report.joints;
                    record.guides.placed = report.placed;
                } else {
                    record.guides.positions = request.guides;
                    record.guides.placed = request.guide_set;
                }
                record.guides_valid = true;
                record.source.store(report.source);
                copy.reset();
                record.state.store(ok ? done : (cancelled ? idle : failed), std::memory_order_release);
            } catch (const std::bad_alloc&) {
                record.result.reset();
                copy.reset();
                record.error = kOutOfRoom;
                record.state.store(failed, std::memory_order_release);
            } catch (...) {
                record.result.reset();
                copy.reset();
                record.error = kFault;
                record.state.store(failed, std::memory_order_release);
            }
        });
    } catch (...) {
        return false;
    }
}

bool AutorigJob::start_bind(const Scene& scene, std::vector<tarnwick::BoneReach> reaches, bool rigid) {
    if (running() || scene.positions.empty() || scene.bones.empty()) return false;
    try {
        auto copy = std::make_shared<Scene>(scene);
        return launch([copy, reaches = std::move(reaches), rigid](Shared& record) mutable {
            try {
                AutorigRequest request;
                request.bone_reaches = std::move(reaches);
                request.rigid = rigid ? 1 : 0;
                request.cancel = read_cancel;
                request.cancel_user = &record;
                AutorigReport report;
                const bool ok = bind_fitted_skin(*copy, &report, request);
                const bool cancelled = record.cancel.load() != 0;
                if (ok && !cancelled) record.result = std::make_unique<Scene>(std::move(*copy));
                copy.reset();
                record.state.store(ok && !cancelled ? done : idle, std::memory_order_release);
            } catch (...) {
                record.result.reset();
                copy.reset();
                record.state.store(idle, std::memory_order_release);
            }
        });
    } catch (...) {
        return false;
    }
}

void AutorigJob::cancel() {
    if (shared_) shared_->cancel.store(1);
}

bool AutorigJob::running() const {
    return shared_ && shared_->state.load(std::memory_order_acquire) == running_state;
}

std::unique_ptr<Scene> AutorigJob::take_result() {
    if (!shared_ || shared_->state.load(std::memory_order_acquire) != done) return nullptr;
    std::unique_ptr<Scene> out = std::move(shared_->result);
    if (shared_->cancel.load()) out.reset();
    shared_->state.store(idle, std::memory_order_release);
    return out;
}

std::string AutorigJob::error() const {
    if (!shared_ || shared_->state.load(std::memory_order_acquire) != failed) return {};
    return shared_->error;
}

AutorigGuides AutorigJob::guides() const {
    if (guides_cleared_) return AutorigGuides{};
    if (shared_ && shared_->state.load(std::memory_order_acquire) != running_state && shared_->guides_valid)
        return shared_->guides;
    return kept_guides_;
}

void AutorigJob::clear_guides() {
    kept_guides_ = AutorigGuides{};
    guides_cleared_ = true;
}

uint8_t AutorigJob::state() const { return shared_ ? shared_->state.load(std::memory_order_acquire) : uint8_t(idle); }

uint8_t AutorigJob::source() const {
    return shared_ && shared_->state.load(std::memory_order_acquire) != running_state ? shared_->source.load() : 0;
}

}  // namespace tarnwick::dopus
