// The texture streamer of a viewer window: maps that the settled view needs
// sharper are decoded again, at the sides a plan names, on a detached job
// fanned out over the processor's cores (a map whose bytes were dropped is
// read from its file again); the new texels wait in copies of the texture
// records until the window takes them. One job per streamer at a time. Also
// the planner's input rows and the bytes held by maps that do not stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/texture/texture_plan.h"

namespace tarnwick::dopus {

struct StreamedTexture {
    uint64_t texture = 0;
    SceneTexture copy;  // the new texels and figures once decoded
};

class TextureStreamer {
public:
    struct Job {
        std::vector<StreamedTexture> slots;
        std::vector<uint32_t> sides;
        uint64_t generation = 0;
        std::atomic<bool> done{false};
        std::atomic<bool> cancelled{false};
        std::function<void()> on_done;
    };

    TextureStreamer() = default;
    TextureStreamer(const TextureStreamer&) = delete;
    TextureStreamer& operator=(const TextureStreamer&) = delete;
    ~TextureStreamer() { cancel(); }

    // False (the callback dropped) while a job runs, for an empty plan or
    // when no worker could be had. Steps past the texture list are skipped.
    // `on_done` runs on the job's thread (so it may only post), not when
    // the job was cancelled.
    bool start(const Scene& scene, std::span<const StreamStep> steps, uint64_t generation,
               std::function<void()> on_done);
    bool running() const { return job_ && !job_->done.load(); }
    // A job runs, or has finished and its slots are not taken yet.
    bool holds_job() const { return job_ != nullptr; }
    // A job has finished and its results wait for `take`.
    bool finished() const { return job_ && job_->done.load(); }
    // The finished job's decoded slots when its generation is `generation`;
    // empty otherwise (the job is let go of once finished either way).
    std::vector<StreamedTexture> take(uint64_t generation);
    // The job's results become unwanted; it winds down on its own.
    void cancel();

private:
    std::shared_ptr<Job> job_;
};

struct StreamCandidate {
    uint32_t loaded_side = 0;
    uint32_t source_width = 0, source_height = 0;
    uint32_t wanted_side = 0;
    uint32_t weight = 0;
    bool streamable = false;
};

// One row per texture: what is loaded, the side to aim at (`forced` when
// not 0, else the remembered side; a view pair's first value wins when not
// 0) and the weight (`fill` for decoded maps, a view pair's second value).
std::vector<StreamCandidate> stream_candidates(const Scene& scene, std::span<const uint32_t> remembered,
                                               std::span<const std::pair<uint32_t, uint32_t>> view,
                                               uint32_t forced, uint32_t fill);
// Bytes held by the textures that do not stream: their texels, else their
// kept texels, else an estimate of the source at most 2048 a side.
uint64_t texture_bytes_in_use(const Scene& scene, std::span<const StreamCandidate> candidates);

}  // namespace tarnwick::dopus
