/*
 * Turns a scene's textures into one request's list of sized, keyed texels and marks which of them
 * must be sent. prepare_texture_set settles a Plan per texture, then either reuses the cached set
 * or has decode_all fill a new one, with prepare_one handling each texture. The decoding threads
 * share counters under one mutex, which limits how much is decoded at once and stops further
 * starts after a failure, an overrun or a cancel. Halving per material comes next and keys last,
 * because a key covers the final dimensions. With the cache in use, both of these steps edit its
 * textures in place.
 */
#include "wire/writer/texture_set.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tarnwick/base/bands.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/texture/texture_plan.h"
#include "tarnwick/wire/hash.h"
#include "tarnwick/wire/texture_keys.h"
#include "tarnwick/wire/writer/writer.h"

namespace tarnwick::wire::detail {
namespace {

// Settled for the whole set before the first worker starts and only read afterwards, so workers
// need no lock for it.
struct Plan {
    uint32_t edge = 0;
    bool above_load = false;
    // Has two uses: a non-zero value lets prepare_one reopen the file when no source bytes are in
    // memory, and it is the texture's weight in the progress total.
    uint64_t bytes_to_read = 0;
    bool normal_map = false;
};

// Written by the one thread that took the texture's index. `text` can keep the error of a failed
// first try although `ok` ends up true, so it counts only when `ok` is false.
struct Outcome {
    bool started = false, ok = false, kept_at_load = false, neutral = false, reread = false;
    std::string text;
};

bool has_source(const SceneTexture& t) { return !t.source.empty(); }
bool has_texels(const SceneTexture& t) { return !t.texels.empty(); }
uint64_t source_bytes(const SceneTexture& t) { return has_source(t) ? t.source.size() : t.declared_size; }

// One texture on a worker (steps of "one texture" of the preparation).
void prepare_one(const TextureSetInput& in, uint32_t index, const Plan& plan, PreparedTexture& out,
                 Outcome& result) {
    const SceneTexture& texture = in.scene->textures[index];
    SceneTexture copy;  // carries re-read bytes, its name and colour flag
    bool have_copy = false;
    if (plan.bytes_to_read > 0 && !has_source(texture)) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (reread_texture_file(texture, bytes, error)) {
            copy.source = std::move(bytes);
            copy.name = texture.name;
            copy.flags = texture.flags;
            have_copy = true;
            result.reread = true;
        } else if (plan.above_load) {
            result.text = error;
        }
    }
    // May refer to the local `copy`, so nothing that points at it can be kept past this call.
    const SceneTexture& with_bytes = have_copy ? copy : texture;
    const bool bytes_at_hand = has_source(with_bytes);
    std::string error;
    // A failure of this larger decode is not final. With texels of 1024 and a planned edge of
    // 2048, bad source bytes lead on to the second try below, which starts from the 1024 texels
    // and leaves kept_at_load set.
    if (plan.above_load && bytes_at_hand) {
        if (prepare_texture(in.decoders, with_bytes, plan.edge, plan.normal_map, out, error,
                            picture_pixel_limit, nullptr, nullptr, true)) {
            result.ok = true;
            return;
        }
        result.text = error;
    }
    if (plan.above_load) result.kept_at_load = true;
    const SceneTexture& from = (has_texels(texture) || !bytes_at_hand) ? texture : with_bytes;
    error.clear();
    if (prepare_texture(in.decoders, from, plan.edge, plan.normal_map, out, error, TEXTURE_PIXEL_LIMIT,
                        nullptr, nullptr, false)) {
        result.ok = true;
        return;
    }
    // Pixel data that was there but would not decode is a failure, and it ends the request. Only a
    // texture with nothing to decode from goes on to the neutral texel, which counts as ok.
    if (has_source(texture) || has_texels(texture) || have_copy) {
        result.text = error;
        return;
    }
    fill_neutral_texel(texture, plan.normal_map, out);
    result.neutral = true;
    result.ok = true;
}

// One match is enough: a texture that some material also uses for colour is still prepared as a
// normal map, since each index has a single prepared texture.
bool used_as_normal_map(const Scene& scene, uint32_t index) {
    for (const Material& m : scene.materials)
        if (m.normal_texture == static_cast<int32_t>(index) ||
            m.clearcoat_normal_texture == static_cast<int32_t>(index))
            return true;
    return false;
}

// Decodes every planned texture on the calling thread and the process's
// workers, admitting each under the budget.
// Returns false when cancelled.
bool decode_all(const TextureSetInput& in, const std::vector<Plan>& plans, uint64_t budget,
                std::vector<PreparedTexture>& textures, std::vector<Outcome>& outcomes, uint64_t& decoded_total,
                uint32_t& started_count) {
    const uint32_t n = static_cast<uint32_t>(plans.size());
    uint64_t progress_total = 0;
    for (const Plan& p : plans) progress_total += p.bytes_to_read;
    WriteProgress* progress = in.progress;
    // With no bytes to read the callback is never called, so such a run cannot be cancelled
    // through it.
    const bool report = progress && progress->callback && progress_total > 0;

    std::mutex mutex;
    std::condition_variable changed;
    // Once the bands run, these counters, the byte totals and `stop` are touched only with `mutex`
    // held.
    uint32_t next = 0, in_flight = 0, finished = 0;
    uint64_t largest = 0, read_done = 0;
    bool stop = false;
    decoded_total = 0;
    std::vector<uint32_t> finished_order;

    // Admission: with others in flight, a texture starts only when the
    // budget holds one more of the largest so far on top of the total.
    auto admitted = [&] {
        // With nothing in flight, no finishing texture would come to wake a waiter, so a refusal
        // here could hang the run.
        if (in_flight == 0) return true;
        // No size is known until one texture has finished, so the first decodes alone. Then, with
        // a budget of 1000, 300 decoded and a largest of 100, a seventh may join six in flight (7
        // * 100 + 300 = 1000) but an eighth may not (1100). The estimate rests on past sizes, so a
        // bigger texture can still overshoot; decode_next notices that afterwards.
        return finished > 0 && budget >= (in_flight + 1) * largest + decoded_total;
    };
    // Decodes texture `next` with the lock held on entry and on return.
    auto decode_next = [&](std::unique_lock<std::mutex>& lock) {
        // Taking the index under the lock gives each texture to exactly one thread, which is why
        // the decode can then write its elements unlocked.
        const uint32_t index = next++;
        ++in_flight;
        outcomes[index].started = true;
        lock.unlock();
        // Nothing may leave a worker: a throw becomes the texture's failure.
        try {
            prepare_one(in, index, plans[index], textures[index], outcomes[index]);
        } catch (...) {
            outcomes[index].ok = false;
            outcomes[index].text = describe_current_exception();
        }
        lock.lock();
        --in_flight;
        ++finished;
        const uint64_t size = textures[index].texels.size();
        decoded_total += size;
        largest = std::max(largest, size);
        read_done += plans[index].bytes_to_read;
        // Stopping only prevents new starts. Textures already in flight still finish and are added
        // to the total.
        if (decoded_total > budget || !outcomes[index].ok) stop = true;
        finished_order.push_back(index);
        changed.notify_all();
    };
    auto worker = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || next >= n || admitted(); });
            if (stop || next >= n) return;
            decode_next(lock);
        }
    };

    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    const uint32_t threads = std::min<uint32_t>(n, std::max(1u, std::thread::hardware_concurrency()));
    bool cancelled = report && !progress->callback(progress->user, 0, progress_total);
    // The calling thread reports progress (and hears a cancel) after each
    // finished texture but the last, as the decodes end on the workers. It
    // decodes a texture itself only when none is in flight, which covers the
    // workers that are slow to come or never come (a call made on a worker,
    // a pool that could start none), so it never waits for nobody.
    auto caller = [&] {
        std::unique_lock lock(mutex);
        size_t reported = 0;
        // Stays until nothing is in flight, even after a stop, so the totals are final on leaving.
        // It also rechecks the state after each wake, which lets the wait below do without a
        // predicate.
        while (in_flight > 0 || (!stop && next < n)) {
            if (in_flight == 0)
                decode_next(lock);
            else
                changed.wait(lock);
            // Nothing more is reported once the callback asked to stop.
            while (!cancelled && reported < finished_order.size() && finished < n) {
                // More textures can finish while the callback runs unlocked. The loop makes one
                // call per finish with the newest byte count, so a value may repeat but never goes
                // back.
                ++reported;
                const uint64_t done = read_done;
                if (report) {
                    lock.unlock();
                    const bool go_on = progress->callback(progress->user, done, progress_total);
                    lock.lock();
                    if (!go_on) {
                        cancelled = true;
                        stop = true;
                        changed.notify_all();
                    }
                }
            }
        }
        // The workers that begin after this find nothing left to start.
        stop = true;
        changed.notify_all();
    };
    // The calling thread is one of the `threads` hands.
    if (!cancelled)
        run_bands(threads, [&](uint32_t band) {
            if (band == 0)
                caller();
            else
                worker();
        });
    started_count = 0;
    for (const Outcome& o : outcomes) started_count += o.started ? 1 : 0;
    if (cancelled) {
        progress->cancelled = 1;
        return false;
    }
    // The loop in `caller` leaves the last report to this call, and the callback can still cancel
    // here.
    if (report && !progress->callback(progress->user, progress_total, progress_total)) {
        progress->cancelled = 1;
        return false;
    }
    return true;
}

}  // namespace

uint32_t texture_record_flags(const Scene& scene, uint32_t index) {
    if (std::find(scene.marked_textures.begin(), scene.marked_textures.end(), index) != scene.marked_textures.end())
        return 2;
    // Flag 1 marks normal maps only when the scene carries its normal-map
    // marker; the scene model has none, so it is never set.
    constexpr bool kSceneNormalMapMarker = false;
    return kSceneNormalMapMarker && used_as_normal_map(scene, index) ? 1 : 0;
}

// `scene`, `camera` and `settings` must not be null. `out` must be freshly constructed, as its
// counters are added to and `list` must point at `local`. When the cache is used, out.list points
// into it afterwards, so the cache must stay unchanged while the list is in use.
bool prepare_texture_set(const TextureSetInput& in, TextureSet& out) {
    const Scene& scene = *in.scene;
    const uint32_t n = static_cast<uint32_t>(scene.textures.size());
    const Camera& camera = *in.camera;
    const RenderSettings& settings = *in.settings;

    // 1. Target edge.
    out.edge = request_size_key(camera, settings);
    // 2. Budget.
    const uint64_t allowance = scene.texture_budget_bytes;
    const uint64_t budget =
        allowance == 0 ? DEFAULT_TEXTURE_BUDGET : texture_budget(allowance, device_vram_budget());
    // 3. Still plan: the edge each texture needs for the still's views (the
    // request's own camera when it names none).
    out.still_plan = in.still && plans_per_view(scene, *in.still);
    // 0 means no edge of its own, and step 4 then falls back to out.edge. Without decoders every
    // entry stays 0.
    std::vector<uint32_t> needed(n, 0);
    out.plan_hash = 0;
    if (out.still_plan) {
        const int width = int(camera.frame_width != 0 ? camera.frame_width : settings.output_width);
        const int height = int(camera.frame_height != 0 ? camera.frame_height : settings.output_height);
        const std::span<const Camera> views =
            in.still->views.empty() ? std::span<const Camera>(&camera, 1) : in.still->views;
        if (in.decoders)
            needed = plan_still_textures(scene, *in.decoders, views, width, height, int(out.edge), budget);
        out.plan_hash = 0x14650fb0739d0383ull;
        // Folds the edges in index order, so step 5 can turn down a cached set planned for other
        // edges even when out.edge agrees.
        for (uint32_t e : needed) out.plan_hash = (out.plan_hash ^ e) * FNV_PRIME;
    }
    // 4. Per-texture plans.
    std::vector<Plan> plans(n);
    for (uint32_t i = 0; i < n; ++i) {
        const SceneTexture& t = scene.textures[i];
        Plan& p = plans[i];
        p.edge = needed[i] != 0 ? needed[i] : out.edge;
        p.normal_map = used_as_normal_map(scene, i);
        // Texels of 1024 x 512 with a needed edge of 2048 qualify if there are source bytes or a
        // path to decode from; with a needed edge of 1024 they are already large enough.
        p.above_load = out.still_plan && needed[i] != 0 && has_texels(t) &&
                       std::max(t.decoded_width, t.decoded_height) < needed[i] &&
                       (has_source(t) || !t.path.empty());
        std::shared_ptr<KeptTexels> kept;
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            // Copying the shared pointer under the lock keeps the kept texels alive for the
            // comparison below, even if t.kept is replaced meanwhile.
            kept = t.kept;
        }
        if (p.above_load || (!has_texels(t) && (!kept || kept->target_edge != p.edge)))
            p.bytes_to_read = source_bytes(t);
    }

    // A key of 0 rules out both cache reuse and storing, and sends step 12 to content keys.
    const uint64_t set_key = static_cast<uint64_t>(scene.texture_set_key);
    PreparedTextureCache* cache = in.cache;
    // 5. Cache reuse.
    const bool reuse = cache && set_key != 0 && cache->texture_set_key == set_key &&
                       cache->target_edge == out.edge && cache->plan_hash == out.plan_hash &&
                       cache->textures.size() == n && cache->generations.size() == n;
    // Reuse bypasses decode_all: textures with a new generation and texels are decoded one by one
    // on this thread, without the budget check or progress reports.
    if (reuse) {
        for (uint32_t i = 0; i < n; ++i) {
            const SceneTexture& t = scene.textures[i];
            if (cache->generations[i] == t.generation || !has_texels(t)) {
                cache->generations[i] = t.generation;
                continue;
            }
            PreparedTexture again;
            std::string error;
            if (prepare_texture(in.decoders, t, plans[i].edge, plans[i].normal_map, again, error,
                                TEXTURE_PIXEL_LIMIT, nullptr, nullptr, false))
                cache->textures[i] = std::move(again);
            else
                TW_WARN("wire: streamed map {} could not be decoded again ({}); it keeps the pixels it had", i,
                        error);
            // Recorded after a failed decode too, so the same generation is not tried again on the
            // next reuse.
            cache->generations[i] = t.generation;
        }
        out.list = &cache->textures;
        out.neutral_count = cache->neutral_count;
    } else if (n > 0) {
        // 6 to 9. Decoding and its refusals.
        out.local.assign(n, PreparedTexture{});
        std::vector<Outcome> outcomes(n);
        uint64_t decoded = 0;
        uint32_t started = 0;
        if (!decode_all(in, plans, budget, out.local, outcomes, decoded, started)) return false;
        if (decoded > budget) {
            TW_WARN("wire: texture set too large to render ({:.1f} GB decoded by {} textures of {}, limit {} MB); "
                    "reduce the texture cap in Preferences or open fewer objects",
                    static_cast<double>(decoded) / 1073741824.0, started, n, budget / 1048576);
            return false;
        }
        std::string first_kept, first_neutral;
        bool neutral_reread = false;
        for (uint32_t i = 0; i < n; ++i) {
            const Outcome& o = outcomes[i];
            // Unstarted textures exist only after a stop. Cancels and overruns have already
            // returned, so a failed texture is also in this loop and refuses the request; no
            // unfilled entry gets through.
            if (!o.started) continue;
            if (o.kept_at_load && out.kept_at_load++ == 0) first_kept = scene.textures[i].name;
            if (o.neutral) {
                if (out.neutral_count++ == 0) first_neutral = scene.textures[i].name;
                neutral_reread = neutral_reread || o.reread;
            }
            if (!o.ok) {
                TW_WARN("wire: texture {} ({}) could not be decoded ({}); refusing the request", i,
                        scene.textures[i].name, o.text);
                return false;
            }
        }
        if (out.kept_at_load > 0)
            TW_WARN("wire: {} maps keep the size the model opened at in this still; the first: {}",
                    out.kept_at_load, first_kept);
        if (out.neutral_count > 0)
            TW_WARN("wire: {} maps could not be read for this request and render as a neutral texel; reopen "
                    "the model to restore them. The first: {}",
                    out.neutral_count, first_neutral);
        // 10. Cache store.
        const bool explicit_views = in.still && !in.still->views.empty();
        if (cache && set_key != 0 && !neutral_reread && (!out.still_plan || explicit_views)) {
            cache->texture_set_key = set_key;
            cache->target_edge = out.edge;
            cache->plan_hash = out.plan_hash;
            cache->neutral_count = out.neutral_count;
            cache->textures = std::move(out.local);
            cache->generations.resize(n);
            for (uint32_t i = 0; i < n; ++i) cache->generations[i] = scene.textures[i].generation;
            out.local.clear();
            // The texels have moved out of out.local, so the list must follow them. A later reuse
            // therefore starts from maps that step 11 has already halved.
            out.list = &cache->textures;
        }
    }
    std::vector<PreparedTexture>& list = *out.list;

    // 11. Per-material budget.
    for (size_t m = 0; m < scene.materials.size(); ++m) {
        // Materials can share a texture, so halving it for one shrinks it for the others, and
        // later materials start from the sizes left by earlier ones.
        const auto slots = texture_slots(scene.materials[m]);
        auto sum = [&] {
            uint64_t s = 0;
            for (int32_t t : slots)
                if (t >= 0 && static_cast<uint32_t>(t) < list.size()) s += list[t].texels.size();
            return s;
        };
        uint32_t halvings = 0;
        uint64_t total = sum();
        while (total > MATERIAL_TEXTURE_BUDGET) {
            // The heaviest map is chosen anew after each halving, the first slot winning a tie. A
            // map with a side of 1, such as 512 x 1, is passed over; when no other is left, the
            // loop ends over budget and the request is refused below.
            int32_t largest = -1;
            for (int32_t t : slots) {
                if (t < 0 || static_cast<uint32_t>(t) >= list.size()) continue;
                if (list[t].width <= 1 || list[t].height <= 1) continue;
                if (largest < 0 || list[t].texels.size() > list[largest].texels.size()) largest = t;
            }
            if (largest < 0) break;
            halve_texture(list[largest]);
            ++halvings;
            total = sum();
        }
        if (halvings > 0)
            TW_INFO("wire: material {}'s maps were halved {} time(s) to fit {} MB", m, halvings, 96);
        if (total > MATERIAL_TEXTURE_BUDGET) {
            TW_WARN("wire: material {}'s texture set is too large to render ({} MB decoded, limit {} MB); reduce "
                    "the texture cap in Preferences",
                    m, total / 1048576, 96);
            return false;
        }
    }

    // 12. Keys.
    out.sent.assign(n, 1);
    if (set_key != 0 && !out.still_plan) {
        for (uint32_t i = 0; i < n; ++i) {
            PreparedTexture& t = list[i];
            // Built from identity and shape rather than texels, so an unchanged texture gets the
            // same key in the next request without its pixels being hashed, while a new generation
            // or another halving changes the input.
            uint64_t k = fnv1a64_u64(FNV_OFFSET_BASIS, set_key);
            k = fnv1a64_u64(k, i);
            k = fnv1a64_u32(k, i < scene.textures.size() ? scene.textures[i].generation : 0);
            k = fnv1a64_u32(k, t.width);
            k = fnv1a64_u32(k, t.height);
            k = fnv1a64_u32(k, t.format);
            t.key = k == 0 ? 1 : k;
            // held_keys must be sorted ascending, or the search can miss a key that is held. Only
            // keys not found there are added to sent_keys.
            out.sent[i] = std::binary_search(in.held_keys.begin(), in.held_keys.end(), t.key) ? 0 : 1;
            if (out.sent[i] && in.sent_keys) in.sent_keys->push_back(t.key);
        }
    } else {
        // On this path every texture stays marked as sent and sent_keys is left alone.
        texture_content_keys(list);
    }
    return true;
}

}  // namespace tarnwick::wire::detail
