#include "tarnwick/viewer_records/rig/weight_view_job.h"

#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"

namespace tarnwick::dopus {

namespace {

// Views kept for reuse; a fourth, needed while the window holds three,
// serves one pass only.
constexpr size_t kViewPool = 3;

void free_pending(WeightViewJob::Shared& record) { delete record.pending.exchange(nullptr, std::memory_order_acq_rel); }

void run_worker(WeightViewJob::Shared& record) {
    std::vector<std::shared_ptr<WeightView>> pool;
    for (;;) {
        const uint32_t w = record.wake.load(std::memory_order_acquire);
        if (record.stop.load(std::memory_order_acquire)) return;
        std::unique_ptr<WeightViewRequest> r(record.pending.exchange(nullptr, std::memory_order_acq_rel));
        if (!r) {
            std::unique_lock<std::mutex> hold(record.wake_lock);
            record.wake_changed.wait(hold, [&] { return record.wake.load(std::memory_order_acquire) != w; });
            continue;
        }
        record.cancel.store(false, std::memory_order_release);
        // A request made for another version of the model is dropped.
        if (r->influences.size() != record.scene.positions.size()) continue;
        record.scene.skin = std::move(r->influences);
        std::shared_ptr<WeightView> view;
        for (const std::shared_ptr<WeightView>& v : pool)
            if (v.use_count() == 1) {
                view = v;
                break;
            }
        if (!view) {
            view = std::make_shared<WeightView>();
            if (pool.size() < kViewPool) pool.push_back(view);
        }
        // The view is published only once whole: a render that throws or is
        // cancelled leaves the latest view as it was.
        if (!record.render(record.scene, r->bone_matrices, r->camera, r->width, r->height, *view, &record.cancel))
            continue;
        if (record.stop.load(std::memory_order_acquire)) return;
        record.publish(std::move(view));
        record.generation.fetch_add(1, std::memory_order_release);
        if (record.notify) record.notify();
    }
}

}  // namespace

WeightViewJob::Shared::~Shared() { free_pending(*this); }

std::shared_ptr<const WeightView> WeightViewJob::Shared::latest() const {
    std::lock_guard<std::mutex> hold(latest_lock);
    return latest_view;
}

void WeightViewJob::Shared::publish(std::shared_ptr<const WeightView> view) {
    std::shared_ptr<const WeightView> old;
    {
        std::lock_guard<std::mutex> hold(latest_lock);
        old = std::exchange(latest_view, std::move(view));
    }
}

void WeightViewJob::start(const Scene& scene, std::function<void()> notify) {
    stop();
    try {
        auto record = std::make_shared<Shared>();
        record->scene.positions = scene.positions;
        record->scene.indices = scene.indices;
        record->scene.bounds = scene.bounds;
        record->notify = std::move(notify);
        record->render = render_ ? render_
                                 : WeightViewRender([](const Scene& s, std::span<const Mat4> m, const Camera& c,
                                                       uint32_t w, uint32_t h, WeightView& v,
                                                       const std::atomic<bool>* cancel) {
                                       return render_weight_view(s, m, c, w, h, v, cancel);
                                   });
        const bool started = run_detached([record] {
            try {
                run_worker(*record);
            } catch (...) {
                TW_WARN("weights: the pick view's worker stopped on a throw");
            }
        });
        if (started) shared_ = std::move(record);
    } catch (...) {
        shared_.reset();
    }
}

void WeightViewJob::post(WeightViewRequest request) {
    if (!shared_) return;
    Shared& record = *shared_;
    record.cancel.store(true, std::memory_order_release);
    auto fresh = std::make_unique<WeightViewRequest>(std::move(request));
    delete record.pending.exchange(fresh.release(), std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> hold(record.wake_lock);
        record.wake.fetch_add(1, std::memory_order_release);
    }
    record.wake_changed.notify_one();
}

std::shared_ptr<const WeightView> WeightViewJob::latest() const { return shared_ ? shared_->latest() : nullptr; }

uint64_t WeightViewJob::generation() const {
    return shared_ ? shared_->generation.load(std::memory_order_acquire) : 0;
}

void WeightViewJob::stop() {
    if (!shared_) return;
    Shared& record = *shared_;
    record.stop.store(true, std::memory_order_release);
    record.cancel.store(true, std::memory_order_release);
    // A worker that ended on a throw takes nothing more: what waits is freed
    // here rather than when the last holder lets go.
    free_pending(record);
    {
        std::lock_guard<std::mutex> hold(record.wake_lock);
        record.wake.fetch_add(1, std::memory_order_release);
    }
    record.wake_changed.notify_all();
    shared_.reset();
}

}  // namespace tarnwick::dopus
