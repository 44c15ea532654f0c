/*
 * Changes skin weights under a round brush or over a whole connected island, and keeps the history
 * to undo and redo it. A dab collects the welded vertices in reach, works out an influence for
 * each and passes it to write_group, which sets it on the scene vertices welded there. The first
 * change to a vertex in a stroke saves its old influence in current_, and end_stroke moves that
 * record to the undo stack. A dab outside a stroke opens one itself. distance_, touched_, falloff_
 * and scratch_ are reused between dabs, and distance_ must be all kFar when a brush pass starts.
 */
#include "tarnwick/rig/skin/weight_paint.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include "tarnwick/rig/fit/parallel_ranges.h"
#include "tarnwick/rig/skin/influence_edit.h"

namespace tarnwick {

namespace {

// Marks a welded vertex the current pass has not reached; real distances must stay below it.
constexpr float kFar = 1e30f;
// A Smooth dab's table of bones; a vertex and its neighbours rarely name
// more, and the table stops taking new bones at this count.
constexpr size_t kSmoothTable = 68;
// A Fill spreads over threads only from this many welded vertices a thread.
constexpr uint64_t kFillGrain = 32768;

float distance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Compares slot by slot, so the same weights in another slot order count as different. The negated
// test also makes a NaN weight count as different.
bool same_influence(const SkinInfluence& a, const SkinInfluence& b) {
    for (int k = 0; k < 4; ++k)
        if (a.bones[k] != b.bones[k] || !(std::fabs(a.weights[k] - b.weights[k]) <= 1e-6f)) return false;
    return true;
}

// The weight of `bone` in the influence: the last used slot naming it.
float weight_of(const SkinInfluence& s, int32_t bone) {
    float w = 0;
    for (int k = 0; k < 4; ++k)
        if (s.weights[k] > 0 && s.bones[k] == bone) w = s.weights[k];
    return w;
}

// A full table still adds weight to bones it already holds and drops only new ones. Seventeen
// influences of four different bones each would fill it.
void add_to_table(std::vector<InfluenceEntry>& table, int32_t bone, float weight) {
    for (InfluenceEntry& e : table)
        if (e.bone == bone) {
            e.weight += weight;
            return;
        }
    if (table.size() < kSmoothTable) table.push_back({bone, weight});
}

void add_slots(std::vector<InfluenceEntry>& table, const SkinInfluence& s, float scale) {
    for (int k = 0; k < 4; ++k)
        if (s.weights[k] > 0) add_to_table(table, s.bones[k], s.weights[k] * scale);
}

// One scene vertex stands for its whole welded group, which must not be empty. write_group gives
// the members equal influences, so the choice stops mattering once a group is painted.
const SkinInfluence& first_member(const Scene& scene, const WeldedTopology& t, uint32_t w) {
    return scene.skin[t.group_members[t.group_offsets[w]]];
}

// Reflects p across the plane; the normal must have length 1. With the plane through the origin
// and normal (1, 0, 0), x = 3 gives d = 3 and lands at 3 - 6 = -3.
Vec3 mirrored(const Vec3& p, const WeldedTopology& t) {
    const Vec3& n = t.mirror_normal;
    const float d = (p.x - t.mirror_point.x) * n.x + (p.y - t.mirror_point.y) * n.y + (p.z - t.mirror_point.z) * n.z;
    return {p.x - 2 * d * n.x, p.y - 2 * d * n.y, p.z - 2 * d * n.z};
}

int32_t parent_of(const Scene& scene, int32_t bone) { return scene.bones[size_t(bone)].parent; }

}  // namespace

float brush_falloff(float d, float r) {
    if (!(r > 0) || d >= r) return 0;
    const float u = 1 - std::max(d, 0.0f) / r;
    return u * u * (3 - 2 * u);
}

// Swaps instead of copying, so afterwards the record holds the influences it replaced and applying
// it again reverses the change. This needs each vertex at most once in the record, which recorded_
// ensures.
void apply_record(Scene& scene, StrokeRecord& record, std::vector<uint32_t>& changed) {
    changed.clear();
    for (size_t i = 0; i < record.vertices.size(); ++i) {
        const uint32_t v = record.vertices[i];
        if (v >= scene.skin.size()) continue;
        std::swap(scene.skin.write()[v], record.influences[i]);
        changed.push_back(v);
    }
    if (!changed.empty()) ++scene.skin_revision;
}

// Clears the running record without moving it to the undo stack, so end a stroke first if its
// changes are to stay undoable.
void WeightPaint::begin_stroke() {
    stroke_active_ = true;
    fill_done_ = false;
    current_.vertices.clear();
    current_.influences.clear();
    std::fill(recorded_.begin(), recorded_.end(), uint8_t(0));
}

bool WeightPaint::end_stroke() {
    stroke_active_ = false;
    fill_done_ = false;
    for (uint32_t v : current_.vertices)
        if (v < recorded_.size()) recorded_[v] = 0;
    // A stroke that changed nothing leaves both stacks alone, so it costs the user no redo steps.
    if (current_.vertices.empty()) return false;
    undo_.push_back(std::move(current_));
    current_ = {};
    // Redo records fit only the weights as they were before this stroke; swapping them in now
    // would mix two histories.
    redo_.clear();
    return true;
}

// Forgets the history and any open stroke; the weights in the scene stay as they are.
void WeightPaint::reset() {
    undo_.clear();
    redo_.clear();
    for (uint32_t v : current_.vertices)
        if (v < recorded_.size()) recorded_[v] = 0;
    current_ = {};
    stroke_active_ = false;
    fill_done_ = false;
}

// Saves a vertex only once a stroke, so undo returns to the weights from before the stroke however
// many dabs crossed it.
void WeightPaint::record_before_change(const Scene& scene, uint32_t v) {
    if (scene.skin.empty() || v >= scene.skin.size()) return;
    if (recorded_.size() < scene.skin.size()) recorded_.resize(scene.skin.size(), 0);
    if (recorded_[v]) return;
    recorded_[v] = 1;
    current_.vertices.push_back(v);
    current_.influences.push_back(scene.skin[v]);
}

void WeightPaint::write_group(Scene& scene, const WeldedTopology& t, uint32_t w, const SkinInfluence& influence) {
    for (uint32_t i = t.group_offsets[w]; i < t.group_offsets[w + 1]; ++i) {
        const uint32_t v = t.group_members[i];
        std::vector<SkinInfluence>& skin = scene.skin.write();
        if (same_influence(skin[v], influence)) continue;
        // Must precede the assignment, because it reads the old influence from the scene.
        record_before_change(scene, v);
        skin[v] = influence;
        changed_.push_back(v);
    }
}

// Serves undo and redo alike: apply_record turns the record into its own opposite, ready for the
// other stack.
WeightPaint::Changed WeightPaint::step(Scene& scene, std::vector<StrokeRecord>& from, std::vector<StrokeRecord>& to) {
    changed_.clear();
    if (from.empty()) return changed_;
    StrokeRecord record = std::move(from.back());
    from.pop_back();
    apply_record(scene, record, changed_);
    to.push_back(std::move(record));
    return changed_;
}

WeightPaint::Changed WeightPaint::undo(Scene& scene) { return step(scene, undo_, redo_); }
WeightPaint::Changed WeightPaint::redo(Scene& scene) { return step(scene, redo_, undo_); }

// Checked before a stroke is opened, so a rejected dab leaves no trace.
bool WeightPaint::usable(const Scene& scene, const WeldedTopology& t, const Vec3& p, int32_t bone) const {
    // A topology built on another version of the model would index past the
    // influences; its vertex count tells.
    return scene.skin.size() == scene.positions.size() && t.welded_count() > 0 &&
           t.weld_of.size() == scene.positions.size() && bone >= 0 && size_t(bone) < scene.bones.size() &&
           std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

void WeightPaint::finish_dab(Scene& scene) {
    // A vertex near the mirror plane can be changed by both passes and listed twice. unique drops
    // only adjacent repeats, hence the sort.
    std::sort(changed_.begin(), changed_.end());
    changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
    if (!changed_.empty()) ++scene.skin_revision;
}

WeightPaint::Changed WeightPaint::dab(Scene& scene, const WeldedTopology& t, const Vec3& p, int32_t bone,
                                      const BrushSettings& brush, std::span<const uint8_t> locks) {
    if (brush.mode == BrushMode::Fill) return fill(scene, t, p, bone, brush, locks);
    changed_.clear();
    if (!usable(scene, t, p, bone)) return changed_;
    if (!stroke_active_) begin_stroke();
    apply_brush(scene, t, p, bone, brush, locks);
    // The mirrored pass runs after the first has written, so where the two overlap it builds on
    // the new weights.
    if (brush.mirror && t.has_mirror_plane && size_t(bone) < t.bone_mirror.size()) {
        const int32_t other = t.bone_mirror[size_t(bone)];
        if (other >= 0 && size_t(other) < scene.bones.size())
            apply_brush(scene, t, mirrored(p, t), other, brush, locks);
    }
    finish_dab(scene);
    return changed_;
}

void WeightPaint::apply_brush(Scene& scene, const WeldedTopology& t, const Vec3& p, int32_t bone,
                              const BrushSettings& brush, std::span<const uint8_t> locks) {
    const int32_t s = t.nearest_vertex(p);
    if (s < 0) return;
    const float r = brush.radius;
    const size_t W = t.welded_count();
    // Refilled only when the vertex count changes; otherwise the reset at the end of the previous
    // pass is relied on.
    if (distance_.size() != W) distance_.assign(W, kFar);
    touched_.clear();

    if (brush.over_surface) {
        // Distances along the welded edges, cut off at the radius.
        using Entry = std::pair<float, uint32_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        distance_[size_t(s)] = distance(t.welded_positions[size_t(s)], p);
        // The start is listed even if p lies farther from it than the radius; its falloff is then
        // 0.
        touched_.push_back(uint32_t(s));
        queue.push({distance_[size_t(s)], uint32_t(s)});
        while (!queue.empty()) {
            const auto [d, v] = queue.top();
            queue.pop();
            // The queue cannot lower an entry, so a shorter path pushes the vertex again. If u was
            // queued at 5 and then 3, the 3 is handled first and the 5 is skipped here.
            if (d > distance_[v]) continue;
            for (uint32_t i = t.neighbour_offsets[v]; i < t.neighbour_offsets[v + 1]; ++i) {
                const uint32_t u = t.neighbours[i];
                const float nd = d + distance(t.welded_positions[u], t.welded_positions[v]);
                if (nd < r && nd < distance_[u]) {
                    // Tested before the distance is stored, so a vertex joins touched_ only on its
                    // first visit.
                    if (distance_[u] >= kFar) touched_.push_back(u);
                    distance_[u] = nd;
                    queue.push({nd, u});
                }
            }
        }
    } else {
        int32_t lo[3], hi[3];
        t.cell_coords({p.x - r, p.y - r, p.z - r}, lo);
        t.cell_coords({p.x + r, p.y + r, p.z + r}, hi);
        const int64_t nx = t.grid_size[0], ny = t.grid_size[1];
        for (int32_t z = lo[2]; z <= hi[2]; ++z)
            for (int32_t y = lo[1]; y <= hi[1]; ++y)
                for (int32_t x = lo[0]; x <= hi[0]; ++x) {
                    // Cells are numbered with x running fastest: in a grid 4 wide and 5 high, cell
                    // (1, 2, 3) is 1 + 4 * (2 + 5 * 3) = 69.
                    const size_t c = size_t(x + nx * (y + ny * int64_t(z)));
                    for (uint32_t i = t.cell_offsets[c]; i < t.cell_offsets[c + 1]; ++i) {
                        const uint32_t w = t.cell_members[i];
                        const float d = distance(t.welded_positions[w], p);
                        if (d < r) {
                            distance_[w] = d;
                            touched_.push_back(w);
                        }
                    }
                }
    }

    // The clamp keeps the falloff within 0 to 1, so the share 1 - f in Smooth is never negative.
    const float k = std::clamp(brush.mode == BrushMode::Smooth ? brush.smoothing : brush.strength, 0.0f, 1.0f);
    falloff_.resize(touched_.size());
    for (size_t i = 0; i < touched_.size(); ++i) falloff_[i] = k * brush_falloff(distance_[touched_[i]], r);

    if (brush.mode == BrushMode::Smooth) {
        // Every new influence from the weights as they were before the dab,
        // so the order of the vertices does not matter.
        scratch_.resize(touched_.size());
        std::vector<InfluenceEntry> table;
        table.reserve(kSmoothTable);
        for (size_t i = 0; i < touched_.size(); ++i) {
            const uint32_t w = touched_[i];
            const float f = falloff_[i];
            const SkinInfluence& own = first_member(scene, t, w);
            table.clear();
            // Blends the vertex with the plain average of its neighbours. With f = 0.5, an own
            // weight of 0.8 and neighbours at 0.2 and 0.4, the result is 0.4 + 0.05 + 0.1 = 0.55.
            add_slots(table, own, 1 - f);
            const uint32_t deg = t.neighbour_offsets[w + 1] - t.neighbour_offsets[w];
            if (deg > 0) {
                for (uint32_t j = t.neighbour_offsets[w]; j < t.neighbour_offsets[w + 1]; ++j)
                    add_slots(table, first_member(scene, t, t.neighbours[j]), f / float(deg));
            } else {
                // Without neighbours the vertex gets its own f share back, so its weights keep
                // their sum.
                add_slots(table, own, f);
            }
            // Locked bones return to their old weight, which is 0 for one that came only from
            // neighbours. The sort has to follow, as this can change the order.
            for (InfluenceEntry& e : table)
                if (is_locked(locks, e.bone)) e.weight = weight_of(own, e.bone);
            std::sort(table.begin(), table.end(),
                      [](const InfluenceEntry& a, const InfluenceEntry& b) { return a.weight > b.weight; });
            prune_and_normalize(table, locks, -1);
            scratch_[i] = own;
            pack_influence(table, scratch_[i]);
        }
        for (size_t i = 0; i < touched_.size(); ++i) write_group(scene, t, touched_[i], scratch_[i]);
    } else {
        const int32_t parent = parent_of(scene, bone);
        for (size_t i = 0; i < touched_.size(); ++i) {
            const float f = falloff_[i];
            if (!(f > 0)) continue;
            const uint32_t w = touched_[i];
            SkinInfluence next = first_member(scene, t, w);
            const float c = weight_of(next, bone);
            float target = c;
            // From c = 0.2 with f = 0.5 and a brush weight of 1, Draw gives 0.6, Add 0.7 and
            // Subtract -0.3. The target is passed on unclamped.
            switch (brush.mode) {
                case BrushMode::Draw: target = c + f * (brush.weight - c); break;
                case BrushMode::Add: target = c + f * brush.weight; break;
                case BrushMode::Subtract: target = c - f * brush.weight; break;
                default: break;
            }
            if (set_bone_weight(next, bone, target, locks, parent)) write_group(scene, t, w, next);
        }
    }
    // Only touched entries need resetting, which keeps a small dab cheap on a large mesh. A
    // leftover distance would stop the next surface walk from entering that vertex.
    for (uint32_t w : touched_) distance_[w] = kFar;
}

WeightPaint::Changed WeightPaint::fill(Scene& scene, const WeldedTopology& t, const Vec3& p, int32_t bone,
                                       const BrushSettings& brush, std::span<const uint8_t> locks) {
    changed_.clear();
    if (!usable(scene, t, p, bone)) return changed_;
    if (!stroke_active_) begin_stroke();
    // One fill per stroke: later dabs of the same stroke return an empty list until a stroke
    // begins or ends.
    if (fill_done_) return changed_;
    fill_done_ = true;
    const int32_t s = t.nearest_vertex(p);
    if (s < 0) return changed_;
    fill_visited_.assign(t.welded_count(), 0);
    fill_island(scene, t, uint32_t(s), bone, brush, locks);
    if (brush.mirror && t.has_mirror_plane && size_t(bone) < t.bone_mirror.size()) {
        const int32_t other = t.bone_mirror[size_t(bone)];
        const int32_t s2 = t.nearest_vertex(mirrored(p, t));
        // A mirror point on the island already filled fills nothing twice.
        if (s2 >= 0 && !fill_visited_[size_t(s2)] && other >= 0 && size_t(other) < scene.bones.size())
            fill_island(scene, t, uint32_t(s2), other, brush, locks);
    }
    finish_dab(scene);
    return changed_;
}

void WeightPaint::fill_island(Scene& scene, const WeldedTopology& t, uint32_t start, int32_t bone,
                              const BrushSettings& brush, std::span<const uint8_t> locks) {
    std::vector<uint32_t> island{start};
    fill_visited_[start] = 1;
    // The island is both queue and result: it grows while the loop runs, so its size is read again
    // each turn.
    for (size_t i = 0; i < island.size(); ++i) {
        const uint32_t v = island[i];
        for (uint32_t j = t.neighbour_offsets[v]; j < t.neighbour_offsets[v + 1]; ++j) {
            const uint32_t u = t.neighbours[j];
            if (!fill_visited_[u]) {
                fill_visited_[u] = 1;
                island.push_back(u);
            }
        }
    }
    const int32_t parent = parent_of(scene, bone);
    // Sized before the threads start, so each can fill its own range of slots without a lock.
    scratch_.resize(island.size());
    const Scene& read = scene;
    // The threads only compute; every write happens after they are joined.
    parallel_ranges(island.size(), kFillGrain, [&](uint64_t first, uint64_t end, uint64_t) {
        for (uint64_t i = first; i < end; ++i) {
            scratch_[i] = first_member(read, t, island[i]);
            // Sets the full brush weight; radius, strength and falloff play no part. The result
            // can be ignored because write_group skips vertices that did not change.
            set_bone_weight(scratch_[i], bone, brush.weight, locks, parent);
        }
    });
    for (size_t i = 0; i < island.size(); ++i) write_group(scene, t, island[i], scratch_[i]);
}

}  // namespace tarnwick
