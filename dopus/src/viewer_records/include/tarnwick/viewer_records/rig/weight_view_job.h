// The pick view of weight painting on a background worker: the window posts
// requests (skin, pose, camera, pane size), the worker renders only the
// newest into a WeightView and publishes it latest-wins, and a request that
// arrives while an older one renders cancels the older. One worker per
// start; every member is called on the owner's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "tarnwick/rig/skin/weight_view.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct WeightViewRequest {
    std::vector<SkinInfluence> influences;  // one per vertex
    std::vector<Mat4> bone_matrices;        // one per bone, for the pose shown
    Camera camera;
    uint32_t width = 0, height = 0;
};

// What draws a view; render_weight_view unless a test says otherwise.
using WeightViewRender = std::function<bool(const Scene&, std::span<const Mat4>, const Camera&, uint32_t, uint32_t,
                                            WeightView&, const std::atomic<bool>*)>;

class WeightViewJob {
public:
    // One worker's record, held by the job and its worker.
    struct Shared {
        std::atomic<WeightViewRequest*> pending{nullptr};  // owned; the newest not yet taken
        // Raised, under wake_lock, by every post and by stop; the worker
        // sleeps on wake_changed until it moves. (A condition variable, not
        // the atomic's own wait, which mingw's library emulates: with it a
        // view posted under load was seen never drawn.)
        std::atomic<uint32_t> wake{0};
        std::mutex wake_lock;
        std::condition_variable wake_changed;
        std::atomic<bool> stop{false};
        std::atomic<bool> cancel{false};
        std::atomic<uint64_t> generation{0};
        std::function<void()> notify;
        Scene scene;  // positions, indices and bounds only
        WeightViewRender render;

        ~Shared();
        // The newest published view (none before the first).
        std::shared_ptr<const WeightView> latest() const;
        void publish(std::shared_ptr<const WeightView> view);

    private:
        // A mutex rather than an atomic shared pointer: a reader takes its
        // reference whole or not at all, and the sanitizers follow it.
        mutable std::mutex latest_lock;
        std::shared_ptr<const WeightView> latest_view;
    };

    WeightViewJob() = default;
    explicit WeightViewJob(WeightViewRender render) : render_(std::move(render)) {}
    WeightViewJob(const WeightViewJob&) = delete;
    WeightViewJob& operator=(const WeightViewJob&) = delete;
    ~WeightViewJob() { stop(); }

    // Ends any previous worker and starts one on the scene's geometry
    // (shared, not copied); `notify` runs on the worker after each published
    // view. A worker that cannot be started leaves the job without one.
    void start(const Scene& scene, std::function<void()> notify);
    // Hands the request to the worker (the one it displaces is freed
    // unrendered); dropped without a worker.
    void post(WeightViewRequest request);
    // The newest view; none without a worker.
    std::shared_ptr<const WeightView> latest() const;
    // Views published by the current worker.
    uint64_t generation() const;
    bool running() const { return shared_ != nullptr; }
    // Tells the worker to end and frees what it has not taken; does not
    // wait.
    void stop();

private:
    WeightViewRender render_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::dopus
