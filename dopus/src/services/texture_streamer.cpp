#include "tarnwick/viewer/texture_streamer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/texture/texture_prepare.h"

namespace tarnwick::dopus {
namespace {

constexpr uint64_t stream_pixel_ceiling = 0x4000000;

bool job_cancelled(void* user) { return static_cast<TextureStreamer::Job*>(user)->cancelled.load(); }

struct Totals {
    std::atomic<size_t> next{0};
    std::atomic<uint32_t> maps{0};
    std::atomic<uint64_t> bytes{0};
};

void decode_loop(TextureStreamer::Job& job, Totals& totals) {
    try {
        ImageDecoderRegistry decoders;
        register_default_image_decoders(decoders);
        for (;;) {
            const size_t i = totals.next.fetch_add(1);
            if (i >= job.slots.size() || job.cancelled.load()) return;
            StreamedTexture& slot = job.slots[i];
            SceneTexture& copy = slot.copy;
            if (copy.source.empty()) {
                std::vector<uint8_t> bytes;
                std::string why;
                if (!reread_texture_file(copy, bytes, why)) {
                    TW_WARN("stream: map {} could not be read again: {}", slot.texture, why);
                    continue;
                }
                copy.source = SharedVec<uint8_t>(std::move(bytes));
            }
            std::string why;
            if (decode_texels_checked(&decoders, copy, job.sides[i], why, stream_pixel_ceiling, job_cancelled, &job,
                                      false)) {
                copy.source.reset();
                totals.maps.fetch_add(1);
                totals.bytes.fetch_add(copy.texels.size());
            } else if (!job.cancelled.load()) {
                TW_WARN("stream: map {} could not be decoded at {} px: {}", slot.texture, job.sides[i], why);
            }
        }
    } catch (const std::exception& e) {
        TW_WARN("stream: a map decode stopped: {}", e.what());
    } catch (...) {
        TW_WARN("stream: a map decode stopped");
    }
}

void stream_job_main(const std::shared_ptr<TextureStreamer::Job>& job) {
    try {
        const auto start = std::chrono::steady_clock::now();
        Totals totals;
        unsigned n = sys_hardware_threads();
        if (n < 2) n = 1;
        n = unsigned(std::min<size_t>(n, job->slots.size()));
        std::vector<std::thread> extra;
        try {
            for (unsigned k = 1; k < n; ++k) extra.emplace_back([&] { decode_loop(*job, totals); });
        } catch (...) {
            job->cancelled.store(true);
            for (std::thread& t : extra) t.join();
            throw;
        }
        decode_loop(*job, totals);
        for (std::thread& t : extra) t.join();
        std::erase_if(job->slots, [](const StreamedTexture& s) { return s.copy.texels.empty(); });
        TW_INFO("stream: {} of {} maps decoded again, {} MB, {:.0f} ms", totals.maps.load(), job->sides.size(),
                totals.bytes.load() >> 20,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        job->done.store(true);
        if (!job->cancelled.load() && job->on_done) job->on_done();
    } catch (...) {
        job->slots.clear();
        job->done.store(true);
    }
}

}  // namespace

bool TextureStreamer::start(const Scene& scene, std::span<const StreamStep> steps, uint64_t generation,
                            std::function<void()> on_done) {
    if (running() || steps.empty()) return false;
    auto job = std::make_shared<Job>();
    job->generation = generation;
    job->on_done = std::move(on_done);
    for (const StreamStep& step : steps) {
        if (step.texture >= scene.textures.size()) continue;
        const SceneTexture& t = scene.textures[size_t(step.texture)];
        StreamedTexture slot;
        slot.texture = step.texture;
        slot.copy = t;  // shares the encoded bytes; the texels are not carried
        slot.copy.texels.reset();
        slot.copy.kept.reset();
        job->slots.push_back(std::move(slot));
        job->sides.push_back(step.size);
    }
    if (!run_detached([job] { stream_job_main(job); })) return false;
    job_ = std::move(job);
    return true;
}

std::vector<StreamedTexture> TextureStreamer::take(uint64_t generation) {
    if (!job_ || !job_->done.load()) return {};
    const std::shared_ptr<Job> job = std::move(job_);
    if (job->cancelled.load() || job->generation != generation) return {};
    return std::move(job->slots);
}

void TextureStreamer::cancel() {
    if (!job_) return;
    job_->cancelled.store(true);
    job_.reset();
}

std::vector<StreamCandidate> stream_candidates(const Scene& scene, std::span<const uint32_t> remembered,
                                               std::span<const std::pair<uint32_t, uint32_t>> view,
                                               uint32_t forced, uint32_t fill) {
    std::vector<StreamCandidate> rows(scene.textures.size());
    auto remembered_side = [&](size_t i) { return i < remembered.size() ? remembered[i] : 0u; };
    for (size_t i = 0; i < rows.size(); ++i) {
        const SceneTexture& t = scene.textures[i];
        StreamCandidate& r = rows[i];
        r.source_width = t.source_width;
        r.source_height = t.source_height;
        if (t.texels.empty()) continue;
        r.loaded_side = std::max(t.decoded_width, t.decoded_height);
        r.streamable = (!t.source.empty() || !t.path.empty()) && t.source_width != 0 && t.source_height != 0;
        r.weight = fill;
        r.wanted_side = forced != 0 ? forced : remembered_side(i);
    }
    for (size_t i = 0; i < std::min(rows.size(), view.size()); ++i) {
        if (view[i].first != 0) rows[i].wanted_side = view[i].first;
        else if (forced != 0) rows[i].wanted_side = remembered_side(i);
        rows[i].weight = view[i].second;
    }
    return rows;
}

uint64_t texture_bytes_in_use(const Scene& scene, std::span<const StreamCandidate> candidates) {
    uint64_t total = 0;
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        if (i < candidates.size() && candidates[i].streamable) continue;
        const SceneTexture& t = scene.textures[i];
        if (!t.texels.empty()) {
            total += t.texels.size();
            continue;
        }
        std::shared_ptr<KeptTexels> kept;
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            kept = t.kept;
        }
        if (kept && !kept->texels.empty()) {
            total += kept->texels.size();
            continue;
        }
        const uint64_t w = t.source_width == 0 ? 2048 : std::min<uint64_t>(t.source_width, 2048);
        const uint64_t h = t.source_height == 0 ? 2048 : std::min<uint64_t>(t.source_height, 2048);
        total += w * h * 4;
    }
    return total;
}

}  // namespace tarnwick::dopus
