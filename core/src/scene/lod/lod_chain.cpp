// The chain of simplified copies of a large model: which levels are built and
// kept, the choice of a level for a view and a byte budget, and the level in
// use borrowing the source's textures, view values and pose.
#include <algorithm>
#include <cmath>

#include "tarnwick/scene/lod.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick::lod {
namespace {

// The limit for all levels of one chain together, in the units of scene_geometry_bytes.
constexpr uint64_t chain_ceiling = 402'653'184;  // 384 MiB

// The projected size in pixels of a level's error.
float projected_error(float error, const Bounds& box, const Camera& camera, uint32_t viewport_height) {
    if (viewport_height == 0 || !(error > 0)) return 0;
    const double h = viewport_height;
    // Distance does not matter in this projection: an error of 0.02 in a view 10 units high over
    // 1000 pixels covers 2 pixels.
    if (camera.projection == 1) {
        if (!(camera.view_half_height > 0)) return 0;
        return float(h * error / (2.0 * camera.view_half_height));
    }
    double distance = 0;
    if (box.valid()) {
        // Along each axis, how far the eye lies outside the box, or 0 within it. The nearest point
        // of the box is used, so the error is judged where it looks largest.
        const double dx = std::max({double(box.min_x) - camera.eye.x, 0.0, double(camera.eye.x) - box.max_x});
        const double dy = std::max({double(box.min_y) - camera.eye.y, 0.0, double(camera.eye.y) - box.max_y});
        const double dz = std::max({double(box.min_z) - camera.eye.z, 0.0, double(camera.eye.z) - box.max_z});
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const double near_z = camera.near_z < 1e-6f ? 1e-6 : double(camera.near_z);
    // An eye inside the box has distance 0, and the near plane then stands in for it. At a 90
    // degree field of view, 1000 pixels and distance 10, an error of 0.02 covers 1 pixel.
    const double denominator = 2.0 * std::tan(double(camera.fov_y_radians) / 2) * std::max(near_z, distance);
    if (!(denominator > 0)) return 0;
    return float(h * error / denominator);
}

int choice_for(const Chain& chain, const Bounds& box, const Camera& camera, uint32_t viewport_height,
               float tolerance) {
    // -1 stands for the source itself. Errors grow along the chain, so the search can stop at the
    // first level that exceeds the tolerance.
    int chosen = -1;
    for (size_t i = 0; i < chain.levels.size(); ++i) {
        if (projected_error(chain.levels[i].error, box, camera, viewport_height) > tolerance) break;
        chosen = int(i);
    }
    return chosen;
}

}  // namespace

// Counts 16 bytes for each triangle and 48 for each position: 1000 triangles with 600 positions
// make 44800. Textures are not included.
uint64_t scene_geometry_bytes(const Scene& scene) {
    return (uint64_t(scene.indices.size() / 3) + 3 * uint64_t(scene.positions.size())) * 16;
}

void build_lod_chain(Chain& chain, const Scene& source, CancelCheck cancel, void* user) {
    chain.levels.clear();
    chain.stopped = false;
    chain.source_revision = source.revision;
    chain.source_scene_id = source.scene_id;
    if (!source.skin.empty()) return;
    SimplifierState state;
    if (!prepare_simplifier(state, source)) return;
    const double g = state.diagonal;
    const size_t source_triangles = source.indices.size() / 3;
    // h is the triangle count of the last level kept, l that of the last step, kept or not.
    double h = double(source_triangles), l = h;
    // The tolerance is a fraction of the model's diagonal and doubles with each step, from 1/65536
    // to 1/32 at the twelfth.
    double t = 1.0 / 65536;
    uint64_t total = 0;
    for (int step = 0; step < 12; ++step, t *= 2) {
        if (!simplify_to(state, t, cancel, user)) {
            // Levels finished before the cancellation stay in the chain.
            chain.stopped = true;
            return;
        }
        const double n = double(state.triangle_count());
        // Further steps are not worth it below 256 triangles, or once a level exists and a step
        // removes less than 2 percent.
        const bool small = n < 256 || (!chain.levels.empty() && l - n < 0.02 * l);
        // A level must drop at least 30 percent of the last kept count. After 1000 triangles, 800
        // is passed over, and 650 is kept even if reached in small steps.
        if (h - n < 0.3 * h) {
            if (small) return;
            l = n;
            continue;
        }
        Level level{extract_level(state, source), float(t * g)};
        total += scene_geometry_bytes(level.scene);
        chain.levels.push_back(std::move(level));
        // The finest levels go first because they cost the most. The last remaining level stays
        // even if it alone is over the ceiling.
        while (total > chain_ceiling && chain.levels.size() >= 2) {
            total -= scene_geometry_bytes(chain.levels.front().scene);
            chain.levels.erase(chain.levels.begin());
            chain.stopped = true;
        }
        if (small) return;
        h = n;
        l = n;
    }
}

int lod_level_for_view(const Chain& chain, const Bounds& box, const Camera& camera, uint32_t viewport_height,
                       int current, bool keep_current, float tolerance) {
    const int r = choice_for(chain, box, camera, viewport_height, tolerance);
    // -2 means that there is no level in use yet. A finer level is taken at once, so that the
    // error does not stay above the tolerance.
    if (current == -2 || current >= r) return r;
    if (keep_current) return current;
    // Going coarser needs the error to be within half the tolerance, which stops flicker at the
    // boundary. From level 0, with 2 allowed in full and 1 at half, the answer is 1.
    return std::max(current, choice_for(chain, box, camera, viewport_height, tolerance / 2));
}

int lod_level_for_budget(const Chain& chain, const Scene& source, uint64_t budget) {
    // A budget of 0 means no limit.
    if (budget == 0 || budget >= scene_geometry_bytes(source)) return -1;
    if (chain.levels.empty()) return -1;
    for (size_t i = 0; i < chain.levels.size(); ++i)
        if (scene_geometry_bytes(chain.levels[i].scene) <= budget) return int(i);
    // Nothing fits, so the coarsest level is the closest to the budget.
    return int(chain.levels.size()) - 1;
}

LodUse::LodUse(LodUse&& other) noexcept
    : source(other.source), level(other.level), index(other.index), budget_limited(other.budget_limited),
      over_budget(other.over_budget), lock_(std::move(other.lock_)) {
    // Emptying the other object leaves the duty to give the textures back with one owner only.
    other.source = other.level = nullptr;
    other.index = -1;
}

LodUse& LodUse::operator=(LodUse&& other) noexcept {
    if (this != &other) {
        // What this object borrowed must go back before its pointers are overwritten.
        restore_swapped_textures(*this);
        source = other.source, level = other.level, index = other.index;
        budget_limited = other.budget_limited, over_budget = other.over_budget;
        lock_ = std::move(other.lock_);
        other.source = other.level = nullptr;
        other.index = -1;
    }
    return *this;
}

LodUse::~LodUse() { restore_swapped_textures(*this); }

void restore_swapped_textures(LodUse& use) {
    if (use.level && use.source) {
        // The textures return while the mutex is still held. Clearing use.level afterwards makes a
        // second call harmless.
        use.source->textures = std::move(use.level->textures);
        use.level->textures.clear();
        use.level->scene_id = 0;
    }
    use.level = nullptr;
    if (use.lock_.owns_lock()) use.lock_.unlock();
}

// Picks a level and lends it the source's textures until the returned LodUse is destroyed or
// restored. The source and the chain's levels must stay in place for that long, as the result
// points into both.
LodUse use_lod_level(Scene& source, Chain& chain, const Camera& camera, uint32_t viewport_height,
                     float tolerance, int current, bool keep_current, uint64_t budget) {
    LodUse use;
    use.source = &source;
    int f = lod_level_for_view(chain, source.bounds, camera, viewport_height, current, keep_current, tolerance);
    const int g = lod_level_for_budget(chain, source, budget);
    // A higher index is coarser, so the budget can only lower the detail that the view asked for.
    if (g > f) {
        f = g;
        use.budget_limited = true;
    }
    use.index = f;
    const uint64_t shown =
        f >= 0 ? scene_geometry_bytes(chain.levels[size_t(f)].scene) : scene_geometry_bytes(source);
    use.over_budget = budget != 0 && budget < shown;
    // Set before the level copies it below, so that both carry the same nonzero id.
    if (source.scene_id == 0) source.scene_id = next_unique_id();
    if (f < 0) return use;

    // Held by the returned object, so a second use of a level from this chain waits until the
    // textures are back.
    use.lock_ = std::unique_lock<std::mutex>(chain.mutex);
    Scene& level = chain.levels[size_t(f)].scene;
    level.textures = std::move(source.textures);
    source.textures.clear();
    level.scene_id = source.scene_id;
    // What the renderer reads of the source besides its geometry, textures,
    // nodes and clips.
    level.texture_set_key = source.texture_set_key;
    level.texture_coverage = source.texture_coverage;
    level.texture_budget_bytes = source.texture_budget_bytes;
    level.active_variant = source.active_variant;
    level.marked_textures = source.marked_textures;
    ensure_default_node(level);
    // Transforms are matched by index, which makes sense only when both scenes have the same
    // number of nodes.
    if (level.nodes.size() == source.nodes.size())
        for (size_t i = 0; i < level.nodes.size(); ++i) {
            level.nodes[i].local_transform = source.nodes[i].local_transform;
            level.nodes[i].placed_transform = source.nodes[i].placed_transform;
            level.nodes[i].pending_transform = source.nodes[i].pending_transform;
        }
    // A posed model shows its pose at every level: the one-frame "Pose"
    // clips follow the source's whenever they changed.
    if (level.clips.size() == source.clips.size())
        for (size_t i = 0; i < level.clips.size(); ++i) {
            const AnimClip& from = source.clips[i];
            if (from.name != "Pose" || from.frame_count != 1) continue;
            // Poses that still share storage with the source's are up to date and need no copy.
            if (level.clips[i].poses.shares_with(from.poses)) continue;
            level.clips[i] = from;
        }
    level.pose_revision = source.pose_revision;
    use.level = &level;
    return use;
}

}  // namespace tarnwick::lod
