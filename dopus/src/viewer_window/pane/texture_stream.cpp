/*
 * Reloads a model's textures at sizes that suit the settled view. stream_after_settle plans from
 * the view, the limits and the memory budget and starts the streamer, whose completion posts
 * VWM_TEXTURES_CHANGED; adopt_streamed_maps then moves the decoded maps into the scene.
 * TextureStreamState carries what links these steps: the settled view, the hash of the last plan's
 * inputs and the generation. An installation changes the scene's id and the generation, and with
 * them the key that streamed maps are taken by.
 */
#include "viewer_window/pane/texture_stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "tarnwick/base/log.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/scene/texture_coverage.h"
#include "tarnwick/texture/texture_plan.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_base/fnv1a32.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGroupFloor = 0x6000000;  // 96 MiB

// Hashes the raw bytes of each value, so a type with padding must not be added whole: its padding
// bytes could differ between equal values.
struct Fnv32 {
    uint32_t value = kFnv32OffsetBasis;
    void bytes(const void* data, size_t length) { value = fnv1a_32(data, length, value); }
    template <typename T>
    void add(const T& v) {
        bytes(&v, sizeof v);
    }
};

// The camera is added field by field. A camera field missing here would not cause a new plan when
// it alone changes.
void hash_camera(Fnv32& h, const Camera& c) {
    for (const Vec3* v : {&c.eye, &c.target, &c.up}) h.add(v->x), h.add(v->y), h.add(v->z);
    h.add(c.fov_y_radians), h.add(c.near_z), h.add(c.far_z);
    h.add(c.tile_x), h.add(c.tile_y), h.add(c.frame_width), h.add(c.frame_height), h.add(c.projection);
    h.add(c.view_half_height);
}

// Negative settings become 0, which for the budget means that the user set none.
uint32_t setting(int32_t v) { return v > 0 ? uint32_t(v) : 0; }

// A look waits this long at most for the streamer to install a plan.
constexpr double kLookTextureWaitSeconds = 30;

// The texture limits of the look in force: the keys and the panel's
// texture tiles set them in the scene's look block.
void texture_limits(const ViewerState& s, uint32_t (&limits)[3]) {
    const LookSettings::Texture& look = s.scene_state.look.texture;
    limits[0] = setting(look.max), limits[1] = setting(look.min), limits[2] = setting(look.budget);
}

}  // namespace

// Only the exact text 0 turns streaming off; an unset variable, an empty one or 00 leaves it on.
bool texture_streaming_from(const char* value) { return !(value && std::strcmp(value, "0") == 0); }

bool texture_streaming_on() {
    // Read once per process, so a later change of the variable has no effect.
    static const bool on = [] {
        const std::optional<std::string> value = sys_getenv("TARNWICK_TEXTURE_STREAM");
        return texture_streaming_from(value ? value->c_str() : nullptr);
    }();
    return on;
}

uint64_t streaming_key(const ViewerState& s) { return streaming_key(s.scene, s.texture_stream); }

// The scene's id fills the upper half and the generation the lower: id 5 with generation 2 gives
// 0x500000002.
uint64_t streaming_key(const Scene& scene, const TextureStreamState& t) {
    return (scene.scene_id << 32) ^ uint64_t(t.stream_generation);
}

StreamSubject stream_subject(const ViewerState& s) {
    StreamSubject subject;
    subject.file = s.file_path;
    subject.model = s.content_kind == ContentKind::model;
    uint32_t limits[3];
    texture_limits(s, limits);
    std::copy(std::begin(limits), std::end(limits), subject.limits.begin());
    subject.moving = s.frame_loop.on || s.ticks.playback.playing;
    return subject;
}

// A sixteenth of physical memory, held between 256 and 512 MiB: 2 GiB gives 256, 6 GiB gives 384
// and 16 GiB gives 512. An unknown size (0) also ends at 512, because the final minimum cuts its
// 2048.
uint64_t stream_memory_figure(uint64_t physical) {
    const uint64_t figure = physical == 0 ? 2048 * kMiB : std::max(physical / 16, 256 * kMiB);
    return std::min(figure, 512 * kMiB);
}

// The user's budget can only lower the figure, and what is held comes off last. With a ceiling of
// 1500 MiB, a budget of 1000 and 300 held, 700 remain; with 1200 held the result is 0, where a
// plain unsigned subtraction would wrap to a huge number.
uint64_t stream_budget(uint64_t kept_ceiling, uint64_t device_ceiling, uint64_t physical, uint32_t budget_mib,
                       uint64_t held) {
    const uint64_t ceiling = std::max(kept_ceiling, device_ceiling);
    uint64_t budget = std::max(stream_memory_figure(physical), ceiling);
    if (budget_mib != 0) budget = std::min(budget, uint64_t(budget_mib) * kMiB);
    return held > budget ? 0 : budget - held;
}

void stream_after_settle(TextureStreamState& t, const Scene& scene, const std::vector<SceneObjectSource>& objects,
                         const StreamSubject& subject, HWND window, const StreamView& view) {
    const Camera& camera = view.camera;
    const uint32_t width = view.width, height = view.height;
    // The view is recorded before any early return, because adopt_streamed_maps plans again from
    // it when finished maps turn out stale.
    t.settled_camera = camera;
    t.settled_width = width, t.settled_height = height;
    t.settled_file = subject.file;
    if (!texture_streaming_on() || !subject.model) return;
    if (scene.textures.empty() || t.streamer.running()) return;
    // Installing maps changes the key, so the plan hash below would differ even for an unmoved
    // view. Skipping one settle keeps the installation from setting off another plan by itself.
    if (t.just_adopted) {
        t.just_adopted = false;
        return;
    }
    const uint64_t key = streaming_key(scene, t);
    // The longer source sides are kept per scene id; the size test also rebuilds them when the
    // number of textures differs.
    if (t.sizes_key != scene.scene_id || t.full_sizes.size() != scene.textures.size()) {
        t.full_sizes.clear();
        for (const SceneTexture& texture : scene.textures)
            t.full_sizes.push_back(std::max(texture.source_width, texture.source_height));
        t.sizes_key = scene.scene_id;
    }
    const std::vector<StreamCandidate> candidates = stream_candidates(scene, t.full_sizes, {}, 0, 1);
    // Maps with neither bytes nor a file to read again cannot stream.
    if (std::none_of(candidates.begin(), candidates.end(), [](const StreamCandidate& c) { return c.streamable; }))
        return;

    const std::array<uint32_t, 3>& limits_now = subject.limits;
    const uint32_t max_px = limits_now[0], min_px = limits_now[1], budget_mib = limits_now[2];
    // Noted before the hash test and before it is known whether any map needs a step, so
    // limits_plan does not ask again for limits already considered.
    std::copy(std::begin(limits_now), std::end(limits_now), std::begin(t.planned_limits));
    t.limits_planned = true;
    std::vector<std::pair<uint32_t, uint32_t>> limits =
        texture_limits_per_texture(objects, min_px, max_px, {}, scene.textures.size());
    // A list that does not match the textures one to one is discarded, and the global minimum and
    // maximum serve every entry below.
    if (limits.size() != scene.textures.size()) limits.clear();

    Fnv32 h;
    h.add(key);
    hash_camera(h, camera);
    for (const uint32_t v : {width, height, max_px, min_px, budget_mib}) h.add(v);
    for (const auto& [lo, hi] : limits) h.add((uint64_t(lo) << 32) | hi);
    // The same scene, view and limits were planned already. The separate flag is needed because
    // any 32-bit value can be a real hash.
    if (t.plan_hash_set && h.value == t.plan_hash) return;
    t.plan_hash = h.value;
    t.plan_hash_set = true;

    // Measured coverage is used when the scene has it, otherwise an estimate from the camera.
    const std::vector<double> needs =
        scene.texture_coverage ? coverage_view_need(scene, *scene.texture_coverage, camera, width, height)
                               : estimate_view_need(scene, camera, int(width), int(height));
    // Entry i, candidate i and limits i describe the same texture, so these lists must keep one
    // order.
    std::vector<StreamEntry> entries(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
        const StreamCandidate& c = candidates[i];
        StreamEntry& e = entries[i];
        e.current = c.loaded_side;
        e.width = c.source_width, e.height = c.source_height;
        e.floor = limits.empty() ? min_px : limits[i].first;
        e.cap = limits.empty() ? max_px : limits[i].second;
        e.streamable = c.streamable ? 1 : 0;
    }
    const uint64_t ceiling = std::max(t.texture_ceiling, viewer_texture_ceiling());
    const uint64_t physical = host_memory() != 0 ? host_memory() : sys_total_memory();
    const uint64_t budget =
        stream_budget(t.texture_ceiling, viewer_texture_ceiling(), physical, budget_mib,
                      texture_bytes_in_use(scene, candidates));
    // The textures of one material form one group for the planner, named by texture index.
    std::vector<std::vector<uint32_t>> groups;
    for (const std::vector<TextureSlotScale>& slots : material_slot_scales(scene)) {
        std::vector<uint32_t>& g = groups.emplace_back();
        for (const TextureSlotScale& slot : slots) g.push_back(slot.texture);
    }
    const std::vector<StreamStep> steps = plan_stream_steps(entries, needs, budget, groups, kGroupFloor);
    ++t.plans_made;
    if (steps.empty()) return;
    TW_INFO("stream: {} maps re-planned for this view", steps.size());
    t.stream_ceiling = ceiling;
    // The callback captures only the window handle and posts a message, so it touches neither the
    // scene nor the stream state; the maps wait in the streamer until they are taken.
    t.streamer.start(scene, steps, key, [window] { post_notice(window, VWM_TEXTURES_CHANGED); });
}

// Gives a plan only when the limits differ from those last planned. While a job runs it gives none
// and records nothing, so a change made meanwhile is still found by a later call.
std::optional<LimitsPlan> limits_plan(const ViewerState& s, HWND window) {
    const TextureStreamState& t = s.texture_stream;
    if (s.content_kind != ContentKind::model || t.streamer.running()) return std::nullopt;
    uint32_t limits[3];
    texture_limits(s, limits);
    if (t.limits_planned && std::equal(std::begin(limits), std::end(limits), std::begin(t.planned_limits)))
        return std::nullopt;
    // The view as the pane stands now, also in a window that is never
    // painted (a hidden serving viewer has no settled frame).
    uint32_t width = 0, height = 0;
    pane_size(window, width, height);
    if (width == 0 || height == 0) return std::nullopt;
    return LimitsPlan{stream_subject(s), {view_camera_for(s, width, height), width, height}};
}

void stream_for_limits(TextureStreamState& t, const Scene& scene, const std::vector<SceneObjectSource>& objects,
                       const std::optional<LimitsPlan>& plan, HWND window) {
    if (!plan) return;
    // Maps installed under the old limits are no reason to wait for the
    // next settle.
    t.just_adopted = false;
    stream_after_settle(t, scene, objects, plan->subject, window, plan->view);
}

// Starts the plan for changed limits, then reports whether the look should still wait for the job.
bool look_waits_for_textures(TextureStreamState& t, const Scene& scene, const std::vector<SceneObjectSource>& objects,
                             const std::optional<LimitsPlan>& plan, HWND window, double now) {
    stream_for_limits(t, scene, objects, plan, window);
    if (!t.streamer.holds_job()) {
        // Cleared so that the next wait counts its own 30 seconds.
        t.look_wait_since = 0;
        return false;
    }
    // Zero means that no wait is under way. A wait begun at 100 s still holds at 125 and ends at
    // 130; the start is kept while the job lasts, so later calls do not begin a new wait.
    if (t.look_wait_since == 0) t.look_wait_since = now;
    return now - t.look_wait_since < kLookTextureWaitSeconds;
}

bool adopt_streamed_maps(TextureStreamState& t, Scene& scene, const std::vector<SceneObjectSource>& objects,
                         const StreamSubject& subject, HWND window) {
    // Read before take, so that a finished job whose maps were refused can be told from one that
    // has not finished.
    const bool finished = t.streamer.finished();
    std::vector<StreamedTexture> maps = t.streamer.take(streaming_key(scene, t));
    // Maps decoded for the model as it was before an edit are dropped; the
    // shown view of the same file is planned again, else its sharper maps
    // would wait for the next move of the view.
    if (finished && maps.empty() && t.settled_width != 0 && t.settled_file == subject.file) {
        stream_after_settle(t, scene, objects, subject, window, {t.settled_camera, t.settled_width, t.settled_height});
        return false;
    }
    size_t arrived = 0;
    for (StreamedTexture& m : maps) {
        if (m.texture >= scene.textures.size()) continue;
        // A map that already holds texels of this size gains nothing.
        const SceneTexture& held = scene.textures[size_t(m.texture)];
        if (!held.texels.empty() && held.decoded_width == m.copy.decoded_width &&
            held.decoded_height == m.copy.decoded_height)
            continue;
        // The picture, its sizes and its kept texels move over; the source
        // (the file's bytes or path) stays, so the map can stream again.
        SceneTexture& texture = scene.textures[size_t(m.texture)];
        SceneTexture& copy = m.copy;
        texture.texels = std::move(copy.texels);
        texture.decoded_width = copy.decoded_width;
        texture.decoded_height = copy.decoded_height;
        texture.channels = copy.channels;
        texture.two_channel = copy.two_channel;
        texture.flags = copy.flags;
        {
            // The kept texels change hands under both textures' mutexes; scoped_lock acquires the
            // pair without risk of deadlock.
            std::scoped_lock hold(texture.mutex, copy.mutex);
            texture.kept = std::move(copy.kept);
        }
        ++texture.generation;
        ++arrived;
    }
    // With nothing installed the scene keeps its id, so the pane has no cause to upload the model
    // again.
    if (arrived == 0) return false;
    t.delivered = true;
    t.just_adopted = true;
    t.swap_at = now_seconds();
    t.streamed_textures += arrived;
    ++t.stream_generation;
    // A new scene identity: the pane uploads the model with its new maps.
    scene.scene_id = next_unique_id();
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

void settled_frame_shown(TextureStreamState& t, Scene& scene, const std::vector<SceneObjectSource>& objects,
                         const StreamSubject& subject, HWND window, const StreamView& view) {
    // Maps that finished while the view moved, their notice passed by, are
    // installed now: when the motion ended outside the frame tick (a drag
    // took over the view), nothing else would install them.
    if (t.streamer.finished() && !subject.moving) {
        // Stored before the adoption, which plans from these fields if the finished maps no longer
        // fit the scene; otherwise it would plan for the previous settled view.
        t.settled_camera = view.camera;
        t.settled_width = view.width, t.settled_height = view.height;
        t.settled_file = subject.file;
        if (adopt_streamed_maps(t, scene, objects, subject, window)) return;
    }
    stream_after_settle(t, scene, objects, subject, window, view);
}

}  // namespace tarnwick::dopus
