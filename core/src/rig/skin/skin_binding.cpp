/*
 * Computes a scene's skin weights from distances measured through the filled volume of its mesh.
 * bind_skin drives the work: it fills a grid, gives each vertex a sample cell, has
 * fill_distance_table measure the bones in parallel, and turns the table into one WeightList per
 * vertex with raw_weights. The lists are then smoothed along welded edges, optionally made rigid
 * by part, and cut to four influences. bind_skin assigns the skin at the end, after its last early
 * return. skin_weight_distance stands apart and compares two finished skins.
 */
#include "tarnwick/rig/skin/skin_binding.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <unordered_map>

#include "rig/fit/grid_steps.h"
#include "scene/scene_math.h"
#include "tarnwick/base/bands.h"
#include "tarnwick/rig/bone_names.h"
#include "tarnwick/rig/fit/parallel_ranges.h"
#include "tarnwick/rig/fit/voxel_probes.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

using namespace sm;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// How far nearest_filled_cell may search, the same for the vertices and for the bone seeds.
constexpr int32_t kRings = 4;
// Twice the four slots of the final skin, so that smoothing, the rules and the family filter still
// have spare bones to choose from.
constexpr size_t kRawLimit = 8;

// A vertex's working list after the volume step: at most eight entries.
struct WeightList {
    uint32_t count = 0;
    // Only the first `count` entries mean anything. Lists are cut to kRawLimit by limit_weights
    // before they are copied in here.
    BoneWeight e[kRawLimit];
};

float point_segment_distance(const Vec3& p, const BoneSegment& s) {
    const Vec3 d = sub(s.to, s.from);
    const float dd = dot(d, d);
    // A segment without length, or with a coordinate that is not a number, is treated as its start
    // point, which avoids the division below.
    if (!(dd > 0)) return length(sub(p, s.from));
    // The clamp keeps the nearest point on the segment. From (0,0,0) to (10,0,0), the point
    // (13,4,0) gives 1.3, which becomes 1, and the distance is 5 from the end.
    const float t = std::clamp(dot(sub(p, s.from), d) / dd, 0.0f, 1.0f);
    return length(sub(p, add(s.from, mul(d, t))));
}

// Infinite for an empty list, so callers handle a bone without segments before they ask.
float nearest_segment_distance(const Vec3& p, const std::vector<BoneSegment>& segments) {
    float best = kInf;
    for (const BoneSegment& s : segments) best = std::min(best, point_segment_distance(p, s));
    return best;
}

// At least one and at most eight, and no more than there are items: 16 cores and 5 bones give 5
// workers, or 3 when the options ask for 3 threads. The inner maximum covers hardware_concurrency
// returning 0 when it cannot tell.
uint32_t worker_count(const AutorigOptions& options, uint64_t items) {
    uint64_t n = std::max<uint64_t>(1, std::thread::hardware_concurrency());
    n = std::min<uint64_t>(n, 8);
    if (options.threads > 0) n = std::min<uint64_t>(n, options.threads);
    return uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(n, items)));
}

// Runs `work` on the calling thread and up to n - 1 of the process's workers
// (run_bands); a worker that cannot start leaves its share to those already
// running. Every run has ended before the first exception is rethrown.
template <typename Work>
void run_workers(uint32_t n, Work&& work) {
    std::exception_ptr error;
    std::atomic<bool> failed{false};
    auto guarded = [&] {
        try {
            work();
        } catch (...) {
            // The exchange lets exactly one thread through, so the plain exception pointer is
            // written once and needs no lock.
            if (!failed.exchange(true)) error = std::current_exception();
        }
    };
    // The band number is ignored: each run executes the same `work`, which has to draw its own
    // items from a shared counter, as fill_distance_table does.
    run_bands(n, [&guarded](uint32_t) { guarded(); });
    if (error) std::rethrow_exception(error);
}

// Arrays indexed by bone. bind_skin sets the joints first, because size_bones and the distance
// table both build segments from them; size_bones then sets up the sizes and regions.
struct BoneTables {
    std::vector<Vec3> joints;
    std::vector<std::vector<BoneSegment>> segments;
    std::vector<float> radius, inner, falloff;
    // The root bone of the region a bone belongs to, or -1 for none. Directions are stored for
    // each bone of the region, while the margin is stored at the owner only.
    std::vector<int32_t> finger_owner, arm_owner;
    std::vector<Vec3> finger_dir, arm_dir;
    std::vector<float> margin;
    std::vector<int32_t> first_child;
};

// A parent counts only when it stands earlier in the list. The same test decides in
// joint_world_positions whether a transform is chained.
bool parent_ok(const std::vector<Bone>& bones, size_t i) {
    const int32_t p = bones[i].parent;
    return p >= 0 && size_t(p) < i;
}

// The finger and upper-arm regions: each bone of a finger root's or an upper
// arm's subtree records its owner and the region's direction. The walks follow
// only children after their parent and visit each bone once, so a bone list
// with a parent cycle cannot loop.
void build_rule_regions(const std::vector<Bone>& bones, const AutorigOptions& options, BoneTables& t) {
    const size_t n = bones.size();
    std::vector<std::string> names(n);
    for (size_t i = 0; i < n; ++i) names[i] = standard_bone_name(bones[i].name);
    std::vector<std::vector<uint32_t>> children(n);
    for (size_t i = 0; i < n; ++i)
        if (parent_ok(bones, i)) children[size_t(bones[i].parent)].push_back(uint32_t(i));
    std::vector<uint8_t> visited(n);
    std::vector<uint32_t> stack;
    for (size_t i = 0; i < n; ++i) {
        const bool has_parent = parent_ok(bones, i);
        // Matches a name such as index_01_l below hand_l. The rfind calls with position 0 test for
        // a prefix.
        const bool finger_root = has_parent && names[i].find("_01_") != std::string::npos &&
                                 names[size_t(bones[i].parent)].rfind("hand_", 0) == 0;
        const bool upper_arm = has_parent && names[i].rfind("upperarm_", 0) == 0;
        // A region points from its root to the root's first child, so a bone without children
        // cannot have one.
        if (children[i].empty()) continue;
        const size_t c = children[i].front();
        const Vec3 to_child = sub(t.joints[c], t.joints[i]);
        const float L = length(to_child);
        if (!(L > 0)) continue;
        bool finger = false;
        if (finger_root && options.finger_rule) {
            finger = true;
            // The margin grows with the bone: a length of 3 and an option of 0.2 give 0.6.
            t.margin[i] = L * options.finger_margin;
        } else if (upper_arm && options.arm_rule) {
            t.margin[i] = L * options.arm_margin;
        } else {
            continue;
        }
        // A length too small or too large to divide by falls back to the Z axis rather than giving
        // a broken direction.
        const Vec3 dir = (std::isfinite(L) && L > 1e-12f) ? mul(to_child, 1.0f / L) : Vec3{0, 0, 1};
        std::fill(visited.begin(), visited.end(), uint8_t(0));
        stack.assign(1, uint32_t(i));
        visited[i] = 1;
        while (!stack.empty()) {
            const uint32_t b = stack.back();
            stack.pop_back();
            if (finger) {
                t.finger_owner[b] = int32_t(i);
                t.finger_dir[b] = dir;
            } else {
                t.arm_owner[b] = int32_t(i);
                t.arm_dir[b] = dir;
            }
            for (uint32_t k : children[b]) {
                if (visited[k]) continue;
                // A child that already belongs to a finger is not entered again, so it stays with
                // the finger that claimed it first.
                if (finger && t.finger_owner[k] >= 0) continue;
                visited[k] = 1;
                stack.push_back(k);
            }
        }
    }
    // Fingers also lie in the upper arm's subtree. The finger region wins here, and apply_rules
    // can still reach the arm's rule through the hand.
    for (size_t i = 0; i < n; ++i)
        if (t.finger_owner[i] >= 0) t.arm_owner[i] = -1;
}

// Sums entries of the same bone in place. Merging looks only at the previous entry, so the sort by
// bone must come first: bones 3, 1, 3 with 0.2, 0.5, 0.3 become bone 1 with 0.5 and bone 3 with
// 0.5.
void sort_merge(WeightList& list) {
    std::sort(list.e, list.e + list.count, [](const BoneWeight& a, const BoneWeight& b) { return a.bone < b.bone; });
    uint32_t out = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        if (out > 0 && list.e[out - 1].bone == list.e[i].bone)
            list.e[out - 1].weight += list.e[i].weight;
        else
            list.e[out++] = list.e[i];
    }
    list.count = out;
}

// Moves weight off a finger or arm when the vertex lies behind the region's start, so that a
// finger does not pull the palm or an arm the chest. The weight goes to the parent of the region's
// root, not to the parent of the bone that held it.
void apply_rules(const std::vector<Bone>& bones, const BoneTables& t, const Vec3& p, WeightList& list) {
    bool changed = false;
    for (uint32_t k = 0; k < list.count; ++k) {
        uint16_t b = list.e[k].bone;
        const int32_t f = t.finger_owner[b];
        // The dot product is the signed distance along the region's direction from its root joint.
        // With a margin of 0.1, a vertex 0.2 behind the joint is moved and one 0.05 behind stays.
        if (f >= 0 && dot(sub(p, t.joints[size_t(f)]), t.finger_dir[b]) < -t.margin[size_t(f)] &&
            parent_ok(bones, size_t(f))) {
            b = uint16_t(bones[size_t(f)].parent);
            changed = true;
        }
        // Looked up with the bone as the finger rule left it, so weight sent from a finger to the
        // hand can go on to the upper arm's parent.
        const int32_t a = t.arm_owner[b];
        if (a >= 0 && dot(sub(p, t.joints[size_t(a)]), t.arm_dir[b]) < -t.margin[size_t(a)] &&
            parent_ok(bones, size_t(a))) {
            b = uint16_t(bones[size_t(a)].parent);
            changed = true;
        }
        list.e[k].bone = b;
    }
    // Two entries may now name the same bone, and the later steps expect each bone once.
    if (changed) sort_merge(list);
}

// Leaves the list heaviest first and summing to one. limit_weights never lengthens the copy, so it
// fits when copied back.
void limit_list(WeightList& list, size_t n) {
    std::vector<BoneWeight> v(list.e, list.e + list.count);
    limit_weights(v, n);
    list.count = uint32_t(v.size());
    std::copy(v.begin(), v.end(), list.e);
}

// The first of equal weights wins; an empty list gives -1.
int32_t dominant(const WeightList& list) {
    int32_t best = -1;
    float w = -kInf;
    for (uint32_t k = 0; k < list.count; ++k)
        if (list.e[k].weight > w) {
            w = list.e[k].weight;
            best = list.e[k].bone;
        }
    return best;
}

// Gives each vertex the index of the first vertex with the same rounded position. That first
// vertex points to itself, so weld[weld[i]] equals weld[i], and later code uses weld[v] == v to
// pick one vertex for each place.
std::vector<uint32_t> weld_positions(std::span<const Vec3> positions, float diagonal) {
    // The step is a millionth of the diagonal, 0.000002 for a diagonal of 2. The lower bound keeps
    // it above zero for a tiny model.
    const double q = std::max<double>(double(diagonal) * 1e-6, double(std::numeric_limits<float>::min()));
    std::vector<uint32_t> weld(positions.size());
    struct Key {
        int64_t x, y, z;
    };
    std::vector<Key> keys(positions.size());
    std::unordered_map<uint64_t, std::vector<uint32_t>> buckets;
    buckets.max_load_factor(1.0f);
    buckets.reserve(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        const Vec3& p = positions[i];
        auto to_int = [&](float c) {
            const double v = std::nearbyint(double(c) / q);
            // Casting a value outside the 64-bit range is undefined, so large ones are clamped
            // just inside it and those that are not finite become 0.
            return std::isfinite(v) ? int64_t(std::clamp(v, -9.0e18, 9.0e18)) : int64_t(0);
        };
        const Key k{to_int(p.x), to_int(p.y), to_int(p.z)};
        keys[i] = k;
        const uint64_t h = (uint64_t(k.x) * 73856093u) ^ (uint64_t(k.y) * 19349663u) ^ (uint64_t(k.z) * 83492791u);
        std::vector<uint32_t>& list = buckets[h];
        weld[i] = uint32_t(i);
        bool found = false;
        // Different keys can share a hash, so the full key decides whether two vertices are
        // welded.
        for (uint32_t c : list)
            if (keys[c].x == k.x && keys[c].y == k.y && keys[c].z == k.z) {
                weld[i] = c;
                found = true;
                break;
            }
        if (!found) list.push_back(uint32_t(i));
    }
    return weld;
}

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t v) {
    while (parent[v] != v) {
        // Pointing each visited node at its grandparent shortens the chain for later searches
        // without a second walk.
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

}  // namespace

// Divides rather than multiplies, so huge counts cannot overflow. If the cap held 100 floats, 30
// samples would allow 3 bones.
bool skin_table_fits(uint64_t bones, uint64_t samples) {
    const uint64_t cap = kSkinTableBytesCap / sizeof(float);
    return samples == 0 || bones <= cap / samples;
}

std::vector<Vec3> joint_world_positions(std::span<const Bone> bones) {
    std::vector<Mat4> world(bones.size());
    std::vector<Vec3> joints(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        const Bone& b = bones[i];
        const Mat4 local = mat4_from_trs(b.rest.translation, b.rest.rotation, b.rest.scale);
        // Works in one sweep because parents come first. A bone whose parent is missing or stands
        // later is placed by its local transform alone, as a root.
        world[i] = (b.parent >= 0 && size_t(b.parent) < i) ? mat4_mul(world[size_t(b.parent)], local) : local;
        joints[i] = world[i].translation();
    }
    return joints;
}

// One segment to each child, or a single made-up one for a bone without children, so a valid bone
// always gets at least one. A bad index or a joint list of another length gives none.
std::vector<BoneSegment> bone_segments(std::span<const Bone> bones, std::span<const Vec3> joints, size_t bone) {
    std::vector<BoneSegment> out;
    if (bone >= bones.size() || joints.size() != bones.size()) return out;
    const Vec3 J = joints[bone];
    for (size_t c = bone + 1; c < bones.size(); ++c)
        if (bones[c].parent == int32_t(bone)) out.push_back({J, joints[c]});
    if (!out.empty()) return out;
    const int32_t p = bones[bone].parent;
    // A leaf is extended by half the way from its parent: with the parent at height 0 and the
    // joint at 2, the segment ends at 3.
    if (p >= 0 && size_t(p) < bone)
        out.push_back({J, add(J, mul(sub(J, joints[size_t(p)]), 0.5f))});
    else
        out.push_back({J, add(J, Vec3{0, 0.5f, 0})});
    return out;
}

// Keeps the n heaviest entries, drops those under 0.0001 and scales the rest to sum to one. The
// sort has to come first, because both cuts work from the back. Weights of 0.6, 0.3 and 0.1 cut to
// two become about 0.667 and 0.333.
void limit_weights(std::vector<BoneWeight>& list, size_t n) {
    std::stable_sort(list.begin(), list.end(),
                     [](const BoneWeight& a, const BoneWeight& b) { return a.weight > b.weight; });
    if (list.size() > n) list.resize(n);
    while (!list.empty() && list.back().weight < 0.0001f) list.pop_back();
    double sum = 0;
    for (const BoneWeight& w : list) sum += w.weight;
    // An emptied list stays empty, and a zero sum is not divided by.
    if (sum > 0)
        for (BoneWeight& w : list) w.weight = float(double(w.weight) / sum);
}

// Returns 0 for a point outside the filled volume. Otherwise `point` is moved to the centre of its
// section, except when the direction has no length.
float cross_section_radius(const ShapeGrid& grid, Vec3& point, const Vec3& direction) {
    if (!fit::filled_at(grid, point)) return 0;
    float radius = 0;
    const Vec3 moved = centre_in_section(grid, point, direction, &radius);
    if (length(direction) > 0) point = moved;
    return radius;
}

namespace {

// Having no callback means never cancelled. The distance workers call this too, so the callback
// must bear being run from several threads at once.
bool cancelled(const AutorigOptions& options) { return options.cancel && options.cancel(options.cancel_user); }

// The grid cells the skin is sampled at: for each vertex the filled cell
// nearest it, each cell once.
struct Samples {
    std::vector<int64_t> cells;
    std::vector<int32_t> of_vertex;  // -1 where no filled cell is near
};

Samples sample_cells(const ShapeGrid& grid, std::span<const Vec3> positions) {
    Samples out;
    out.of_vertex.assign(positions.size(), -1);
    std::unordered_map<int64_t, uint32_t> sample_of_cell;
    for (size_t v = 0; v < positions.size(); ++v) {
        const int64_t c = nearest_filled_cell(grid, positions[v], kRings);
        if (c < 0) continue;
        // A cell already known returns its old number, so vertices in one cell share a table
        // column. Vertices in cells 7, 7 and 9 give the cells 7 and 9 and the numbers 0, 0 and 1.
        auto [it, fresh] = sample_of_cell.emplace(c, uint32_t(out.cells.size()));
        if (fresh) out.cells.push_back(c);
        out.of_vertex[v] = int32_t(it->second);
    }
    return out;
}

// The bones that take no weight: those the options skip, and a lone root
// (no parent and exactly one child).
std::vector<uint8_t> skipped_bones(const std::vector<Bone>& bones, const AutorigOptions& options) {
    const size_t bone_count = bones.size();
    auto skipped = [&](size_t b) {
        // The option list may be shorter than the bones; those beyond its end are not skipped by
        // it.
        if (b < options.skip_bones.size() && options.skip_bones[b]) return true;
        if (bones[b].parent >= 0) return false;
        uint32_t kids = 0;
        for (size_t c = b + 1; c < bone_count && kids < 2; ++c)
            if (bones[c].parent == int32_t(b)) ++kids;
        // A root without children still takes weight, so a rig of one bone can be bound.
        return kids == 1;
    };
    std::vector<uint8_t> skip(bone_count);
    for (size_t b = 0; b < bone_count; ++b) skip[b] = skipped(b) ? 1 : 0;
    return skip;
}

// The table of each bone's geodesic distance through the grid to each
// sample, row by bone (infinite for skipped bones and unreached samples),
// seeded at the filled cells along the bone's segments. False when the work
// was cancelled or a distance field could not be made.
bool fill_distance_table(const ShapeGrid& grid, const std::vector<Bone>& bones, const BoneTables& t,
                         const std::vector<uint8_t>& skip, const Samples& samples, const AutorigOptions& options,
                         std::vector<float>& table) {
    const size_t bone_count = bones.size();
    const uint64_t sample_count = samples.cells.size();
    std::atomic<uint64_t> next{0};
    std::atomic<bool> stop{false};
    // Half a cell, so that neighbouring probes along a segment stay less than a cell apart up to
    // the limit of a million steps.
    const float step = 0.5f * grid.cell;
    run_workers(worker_count(options, bone_count), [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            // The counter gives each bone to one worker. Each writes only its own row of the
            // table, which is why the writes need no lock.
            const uint64_t b = next.fetch_add(1);
            if (b >= bone_count) return;
            if (cancelled(options)) {
                stop.store(true);
                return;
            }
            // The row keeps the infinity bind_skin filled it with, and raw_weights reads that as
            // out of reach. The same goes for a bone without seeds.
            if (skip[b]) continue;
            std::vector<int64_t> seeds;
            for (const BoneSegment& s : bone_segments(bones, t.joints, b)) {
                const float L = length(sub(s.to, s.from));
                // With a cell of 0.1, a segment of 0.32 gets 6 steps of about 0.053. The lower
                // bound of 1 keeps the division by n valid for a segment shorter than a step.
                const double steps = std::isfinite(L) ? std::floor(double(L) / double(step)) : 1.0;
                const uint64_t n = uint64_t(std::clamp(steps, 1.0, 1.0e6));
                for (uint64_t i = 0; i <= n; ++i) {
                    const Vec3 p = add(s.from, mul(sub(s.to, s.from), float(double(i) / double(n))));
                    const int64_t c = nearest_filled_cell(grid, p, kRings);
                    if (c >= 0) seeds.push_back(c);
                }
            }
            if (seeds.empty()) continue;
            // Neighbouring probes often land in the same cell, so repeats are removed before the
            // distance field is made.
            std::sort(seeds.begin(), seeds.end());
            seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());
            const std::vector<float> d = geodesic_distance(grid, seeds, 0, options.cancel, options.cancel_user);
            // An empty field stands for a cancelled or failed run. The flag then stops the other
            // workers before their next bone, and the whole table is given up.
            if (d.empty()) {
                stop.store(true);
                return;
            }
            float* row = table.data() + b * sample_count;
            // The field covers the whole grid, but only the sampled cells are kept, in the order
            // raw_weights reads them.
            for (uint64_t s = 0; s < sample_count; ++s) row[s] = d[size_t(samples.cells[s])];
        }
    });
    return !stop.load();
}

// Each bone's segments and size: the cross-section at its first segment's
// middle (a share of the model's diagonal D where there is none), and the
// envelope's inner reach and falloff from it; then the finger and arm
// regions when a rule asks for them.
void size_bones(const ShapeGrid& grid, const std::vector<Bone>& bones, const std::vector<uint8_t>& skip, float D,
                const AutorigOptions& options, bool rules, BoneTables& t) {
    const size_t bone_count = bones.size();
    t.segments.resize(bone_count);
    t.radius.assign(bone_count, 0);
    t.inner.assign(bone_count, 0);
    t.falloff.assign(bone_count, 0);
    for (size_t b = 0; b < bone_count; ++b) {
        // A skipped bone keeps no segments and a radius of 0, which envelope and the nearest bone
        // search both look out for.
        if (skip[b]) continue;
        t.segments[b] = bone_segments(bones, t.joints, b);
        float r = 0;
        if (!t.segments[b].empty()) {
            const BoneSegment& s = t.segments[b][0];
            Vec3 mid = mul(add(s.from, s.to), 0.5f);
            r = cross_section_radius(grid, mid, sub(s.to, s.from));
        }
        // Catches a bone whose middle lies outside the volume: with a diagonal of 2 it counts as
        // 0.08 thick.
        if (!(r > 0)) r = 0.04f * D;
        const BoneReach reach = b < options.reach.size() ? options.reach[b] : BoneReach{};
        t.radius[b] = r;
        // A radius of 0.1 with both factors at 1 gives an inner reach of 0.048 and a falloff of
        // 0.012, so the bone pulls fully up to 0.048 and not at all from 0.060. The clamps keep
        // extreme options from making the reach vanish or cover the model.
        t.inner[b] = r * 0.48f * std::clamp(reach.reach, 0.1f, 4.0f);
        t.falloff[b] = t.inner[b] * 0.25f * std::clamp(reach.falloff, 0.05f, 4.0f);
    }
    t.finger_owner.assign(bone_count, -1);
    t.arm_owner.assign(bone_count, -1);
    t.finger_dir.assign(bone_count, Vec3{0, 0, 1});
    t.arm_dir.assign(bone_count, Vec3{0, 0, 1});
    t.margin.assign(bone_count, 0);
    // Has to follow the assignments above, because it writes only the bones inside a region and
    // relies on -1 everywhere else.
    if (rules) build_rule_regions(bones, options, t);
}

// 1 within a bone's inner reach of its segments, 0 past its falloff, and a
// smooth step between.
float envelope(const BoneTables& t, size_t b, const Vec3& p) {
    if (t.segments[b].empty()) return 1.0f;
    const float m = nearest_segment_distance(p, t.segments[b]);
    if (m <= t.inner[b]) return 1.0f;
    // Also shields the division below: with a falloff of 0, a distance past the inner reach
    // returns here.
    if (m >= t.inner[b] + t.falloff[b]) return 0.0f;
    const float x = (m - t.inner[b]) / t.falloff[b];
    // Halfway through the falloff the result is 0.5; a quarter of the way in it is about 0.84.
    return 1.0f - (3.0f - 2.0f * x) * x * x;
}

// Bone c is b, its parent or grandparent, a child of b, or a sibling.
bool related(const std::vector<Bone>& bones, size_t b, size_t c) {
    if (c == b) return true;
    const int32_t p = bones[b].parent;
    if (p >= 0 && size_t(p) == c) return true;
    if (p >= 0 && bones[size_t(p)].parent >= 0 && size_t(bones[size_t(p)].parent) == c) return true;
    if (bones[c].parent == int32_t(b)) return true;
    // Two roots are not siblings, since both have a negative parent.
    return p >= 0 && bones[c].parent == p;
}

// What the raw weights are worked out from: the distance table, the
// model's diagonal D, and the options' blend and exponent k.
struct RawInputs {
    const ShapeGrid& grid;
    const std::vector<Bone>& bones;
    const BoneTables& t;
    const std::vector<uint8_t>& skip;
    const Samples& samples;
    const std::vector<float>& table;
    const AutorigOptions& options;
    float D, blend, k;
    bool rules;
};

// A vertex's list from the distance table: each reached bone weighted by
// the inverse power of its distance, cut by the bones' envelopes; where the
// envelopes leave nothing, the strongest bone alone (or, for a bone of
// short reach, the related one whose segments come nearest); a vertex near
// no sample takes the nearest bone. The rules apply here unless they wait
// for the smoothing. `weighted` counts the vertices weighted from the table.
std::vector<WeightList> raw_weights(const RawInputs& in, std::span<const Vec3> positions, uint64_t& weighted) {
    const size_t bone_count = in.bones.size(), vertex_count = positions.size();
    const uint64_t sample_count = in.samples.cells.size();
    const BoneTables& t = in.t;
    const AutorigOptions& options = in.options;
    std::vector<WeightList> lists(vertex_count);
    weighted = 0;
    std::vector<BoneWeight> raw;
    std::vector<BoneWeight> enveloped;
    for (size_t v = 0; v < vertex_count; ++v) {
        const Vec3 p = positions[v];
        raw.clear();
        const int32_t s = in.samples.of_vertex[v];
        if (s >= 0) {
            // The table measures from the cell's centre, so the straight way from the vertex to
            // that centre is added. This tells apart vertices that share a cell.
            const float g = length(sub(p, cell_centre(in.grid, in.samples.cells[size_t(s)])));
            for (size_t b = 0; b < bone_count; ++b) {
                const float d = in.table[b * sample_count + size_t(s)];
                if (!std::isfinite(d)) continue;
                // Distances become shares of the diagonal, so the result does not depend on the
                // model's scale. The floor of 0.001 keeps a vertex right on a bone from getting an
                // infinite weight.
                const float x = std::max(0.001f, (g + d) / in.D);
                // Mixes the distance with its square. With D at 2, a distance of 0.2 gives an x of
                // 0.1; a blend of 0.5 makes f 0.055, and with an exponent of 1 the weight is about
                // 18.2.
                const float f = in.blend * x * x + (1 - in.blend) * x;
                if (!(f > 0)) continue;
                raw.push_back({uint16_t(b), in.k == 1.0f ? 1.0f / f : std::pow(f, -in.k)});
            }
        }
        WeightList& list = lists[v];
        if (!raw.empty()) {
            ++weighted;
            size_t strongest = 0;
            for (size_t i = 1; i < raw.size(); ++i)
                if (raw[i].weight > raw[strongest].weight) strongest = i;
            // The envelopes cut a copy, because the uncut weights are needed again if nothing
            // survives.
            enveloped = raw;
            double sum = 0;
            for (BoneWeight& w : enveloped) {
                w.weight *= envelope(t, w.bone, p);
                sum += w.weight;
            }
            if (sum > 0) {
                // The raw values are large inverse distances; here they become shares that sum to
                // one.
                limit_weights(enveloped, kRawLimit);
                list.count = uint32_t(enveloped.size());
                std::copy(enveloped.begin(), enveloped.end(), list.e);
            } else {
                uint16_t bone = raw[strongest].bone;
                if (bone < options.reach.size() && options.reach[bone].reach < 1) {
                    float best = kInf;
                    int32_t chosen = -1;
                    for (const BoneWeight& w : raw) {
                        if (!related(in.bones, bone, w.bone)) continue;
                        // Compares distances to the edge of each bone's inner reach rather than to
                        // its segments, so a thick bone can win over a thin one that runs closer.
                        const float m = t.segments[w.bone].empty()
                                            ? 0.0f
                                            : nearest_segment_distance(p, t.segments[w.bone]) - t.inner[w.bone];
                        if (chosen < 0 || m < best) {
                            best = m;
                            chosen = w.bone;
                        }
                    }
                    if (chosen >= 0) bone = uint16_t(chosen);
                }
                list.count = 1;
                list.e[0] = {bone, 1.0f};
            }
        } else {
            // Reached when the vertex has no sample or none of the bones' distance fields got to
            // it. The straight distance then decides, and bone 0 stays if no bone can be measured.
            float best = kInf;
            uint16_t bone = 0;
            for (size_t b = 0; b < bone_count; ++b) {
                if (in.skip[b] || t.segments[b].empty()) continue;
                const float m = nearest_segment_distance(p, t.segments[b]);
                if (m < best) {
                    best = m;
                    bone = uint16_t(b);
                }
            }
            list.count = 1;
            list.e[0] = {bone, 1.0f};
        }
        // Applied here, the rules leave a hard border that the smoothing passes then soften. With
        // rules_after_smoothing, skin_of applies them instead and the border stays sharp.
        if (in.rules && !options.rules_after_smoothing) apply_rules(in.bones, t, p, list);
        // Moving weight can merge entries and leaves them in bone order, so the list is put back
        // to heaviest first.
        limit_list(list, kRawLimit);
    }
    return lists;
}

// The mesh's vertices welded by position (weld[v], the first vertex at v's
// place), and each welded vertex's neighbours along the triangles' edges
// (neighbours[offsets[v]..offsets[v + 1]), each edge once a triangle).
struct WeldedEdges {
    std::vector<uint32_t> weld, offsets, neighbours;
};

// Builds one packed neighbour array in two walks over the triangles: the first counts, the second
// fills. A single triangle 0, 1, 2 gives the offsets 0, 2, 4, 6.
WeldedEdges weld_edges(std::span<const Vec3> positions, std::span<const uint32_t> indices, float D) {
    const size_t vertex_count = positions.size();
    WeldedEdges m;
    m.weld = weld_positions(positions, D);
    const std::vector<uint32_t>& weld = m.weld;
    const uint32_t* idx = indices.data();
    const size_t tri_count = indices.size() / 3;
    m.offsets.assign(vertex_count + 1, 0);
    for (size_t tri = 0; tri < tri_count; ++tri) {
        const uint32_t a = weld[idx[3 * tri]], b = weld[idx[3 * tri + 1]], c = weld[idx[3 * tri + 2]];
        // Counts go one place up, so that the running sum below turns them into the start of each
        // vertex's range. Each corner has two neighbours in its triangle.
        m.offsets[a + 1] += 2;
        m.offsets[b + 1] += 2;
        m.offsets[c + 1] += 2;
    }
    for (size_t v = 0; v < vertex_count; ++v) m.offsets[v + 1] += m.offsets[v];
    m.neighbours.resize(m.offsets[vertex_count]);
    // A moving write position for each vertex, copied so that the offsets themselves stay intact.
    std::vector<uint32_t> fill(m.offsets.begin(), m.offsets.end() - 1);
    for (size_t tri = 0; tri < tri_count; ++tri) {
        const uint32_t a = weld[idx[3 * tri]], b = weld[idx[3 * tri + 1]], c = weld[idx[3 * tri + 2]];
        // An edge shared by two triangles is listed twice, so it counts double in the means taken
        // over neighbours.
        const uint32_t pairs[6][2] = {{a, b}, {b, a}, {b, c}, {c, b}, {c, a}, {a, c}};
        for (const auto& e : pairs) m.neighbours[fill[e[0]]++] = e[1];
    }
    return m;
}

// How many smoothing passes run, and each vertex's own limit on them
// (empty: every vertex takes them all). By height the passes grow with the
// model's height over the mean edge length; by thickness each vertex's limit
// with its dominant bone's radius, the passes being the largest limit.
int32_t smoothing_passes(const WeldedEdges& m, std::span<const Vec3> positions, const std::vector<WeightList>& lists,
                         const BoneTables& t, const Bounds& box, const AutorigOptions& options,
                         std::vector<int32_t>& limits) {
    int32_t passes = options.smooth_passes;
    if (!(options.smooth_by_height > 0 || options.smooth_by_thickness > 0) || m.neighbours.empty()) return passes;
    const size_t vertex_count = positions.size();
    double total = 0;
    for (size_t v = 0; v < vertex_count; ++v)
        for (uint32_t i = m.offsets[v]; i < m.offsets[v + 1]; ++i)
            total += length(sub(positions[v], positions[m.neighbours[i]]));
    // Each edge appears in both directions in the sum and in the count alike, which leaves the
    // mean unchanged.
    const double e = total / double(m.neighbours.size());
    // The passes grow with the square of the width in edges, as each pass only carries weight to
    // direct neighbours. A u of 5 gives 50 passes; 12 would give 288 and is held at 256.
    auto from_u = [](double u) { return int32_t(std::clamp(2 * u * u, 1.0, 256.0)); };
    // Without any edge length there is no scale to measure by, so the plain option applies.
    if (!(e > 0)) return passes;
    // Thickness takes precedence when both options are set.
    if (options.smooth_by_thickness > 0) {
        limits.assign(vertex_count, 1);
        int32_t most = 1;
        for (size_t v = 0; v < vertex_count; ++v) {
            const int32_t d = dominant(lists[v]);
            if (d < 0) continue;
            const double u = double(t.radius[size_t(d)]) * options.smooth_by_thickness / e;
            // Here smooth_passes is the ceiling: at 20, a u of 2 gives 8 passes and a u of 5 gives
            // 20 rather than 50.
            limits[v] = std::min(std::max(options.smooth_passes, 1), from_u(u));
            most = std::max(most, limits[v]);
        }
        return most;
    }
    // Takes the larger of the Y and Z extents, so a model may stand along either axis. An extent
    // of 2, an option of 0.05 and a mean edge of 0.01 give a u of 10 and so 200 passes.
    const double u = std::max(double(box.max_y - box.min_y), double(box.max_z - box.min_z)) * options.smooth_by_height / e;
    return from_u(u);
}

// One smoothing pass's list for welded vertex v: half its own weights and
// half its neighbours' mean (its own again where it has none), limited.
void smoothed_list(const WeldedEdges& m, const std::vector<WeightList>& lists, uint64_t v, WeightList& out) {
    uint16_t acc_bone[64];
    float acc_weight[64];
    uint32_t n = 0;
    auto add_entry = [&](uint16_t bone, float w) {
        for (uint32_t i = 0; i < n; ++i)
            if (acc_bone[i] == bone) {
                acc_weight[i] += w;
                return;
            }
        // Once 64 different bones are gathered, further ones are ignored; limit_weights scales
        // what remains back to one.
        if (n < 64) {
            acc_bone[n] = bone;
            acc_weight[n++] = w;
        }
    };
    const WeightList& own = lists[v];
    for (uint32_t i = 0; i < own.count; ++i) add_entry(own.e[i].bone, 0.5f * own.e[i].weight);
    const uint32_t nb = m.offsets[v + 1] - m.offsets[v];
    if (nb == 0) {
        for (uint32_t i = 0; i < own.count; ++i) add_entry(own.e[i].bone, 0.5f * own.e[i].weight);
    } else {
        const float share = 0.5f / float(nb);
        for (uint32_t j = m.offsets[v]; j < m.offsets[v + 1]; ++j) {
            const WeightList& other = lists[m.neighbours[j]];
            for (uint32_t i = 0; i < other.count; ++i) add_entry(other.e[i].bone, share * other.e[i].weight);
        }
    }
    std::vector<BoneWeight> acc(n);
    for (uint32_t i = 0; i < n; ++i) acc[i] = {acc_bone[i], acc_weight[i]};
    limit_weights(acc, kRawLimit);
    out.count = uint32_t(acc.size());
    std::copy(acc.begin(), acc.end(), out.e);
}

// The smoothing passes over the welded vertices, each vertex's copies then
// taking its list. False when cancelled.
bool smooth_weights(const WeldedEdges& m, int32_t passes, const std::vector<int32_t>& limits,
                    const AutorigOptions& options, std::vector<WeightList>& lists) {
    if (passes < 1) return true;
    const size_t vertex_count = lists.size();
    const std::vector<uint32_t>& weld = m.weld;
    // Each pass reads one buffer and writes the other, so the result does not depend on the order
    // or the number of threads.
    std::vector<WeightList> next(vertex_count);
    const uint64_t threads = std::min<uint64_t>(8, options.threads > 0 ? options.threads : 8);
    for (int32_t pass = 0; pass < passes; ++pass) {
        // A cancelled run leaves the lists partly smoothed, so the caller has to drop them, as
        // bind_skin does.
        if (cancelled(options)) return false;
        parallel_ranges_capped(vertex_count, 4096, threads, [&](uint64_t first, uint64_t end, uint64_t) {
            for (uint64_t v = first; v < end; ++v) {
                // Copies are passed over and may hold old lists between passes. That does no harm,
                // because neighbours are always welded ids; the loop at the end brings the copies
                // up to date.
                if (weld[v] != v) continue;
                if (!limits.empty() && pass >= limits[v]) {
                    // A vertex past its limit must still be copied, or the swap would bring back
                    // its list from an earlier pass.
                    next[v] = lists[v];
                    continue;
                }
                smoothed_list(m, lists, v, next[v]);
            }
        });
        lists.swap(next);
    }
    for (size_t v = 0; v < vertex_count; ++v)
        if (weld[v] != v) lists[v] = lists[weld[v]];
    return true;
}

// A small connected part (a quarter of the vertices or fewer) of a mesh in
// two or more parts, most of whose weight one bone holds (60% or more),
// moves with that bone alone.
void bind_rigid_islands(const WeldedEdges& m, std::span<const uint32_t> indices, std::vector<WeightList>& lists) {
    const std::vector<uint32_t>& weld = m.weld;
    const size_t vertex_count = lists.size();
    const uint32_t* idx = indices.data();
    const size_t tri_count = indices.size() / 3;
    std::vector<uint32_t> parent(weld);
    for (size_t v = 0; v < vertex_count; ++v) parent[v] = weld[v];
    for (size_t v = 0; v < vertex_count; ++v) parent[weld[v]] = weld[v];
    auto join = [&](uint32_t a, uint32_t b) {
        const uint32_t ra = find_root(parent, a), rb = find_root(parent, b);
        if (ra != rb) parent[ra] = rb;
    };
    for (size_t tri = 0; tri < tri_count; ++tri) {
        const uint32_t a = weld[idx[3 * tri]], b = weld[idx[3 * tri + 1]], c = weld[idx[3 * tri + 2]];
        join(a, b);
        join(b, c);
    }
    std::vector<uint32_t> root(vertex_count);
    std::vector<uint32_t> group_size(vertex_count, 0);
    uint32_t groups = 0;
    for (size_t v = 0; v < vertex_count; ++v) {
        root[v] = find_root(parent, weld[v]);
        // Sizes include the welded copies. A vertex used by no triangle and welded to no other
        // forms a part of its own.
        if (group_size[root[v]]++ == 0) ++groups;
    }
    if (groups < 2) return;
    std::unordered_map<uint32_t, std::vector<uint32_t>> members;
    // Of 1000 vertices, a part of 250 still qualifies and one of 251 does not.
    for (size_t v = 0; v < vertex_count; ++v)
        if (double(group_size[root[v]]) <= 0.25 * double(vertex_count)) members[root[v]].push_back(uint32_t(v));
    for (auto& [r, verts] : members) {
        std::unordered_map<uint16_t, double> sums;
        double total = 0;
        for (uint32_t v : verts)
            for (uint32_t i = 0; i < lists[v].count; ++i) {
                sums[lists[v].e[i].bone] += lists[v].e[i].weight;
                total += lists[v].e[i].weight;
            }
        if (!(total > 0)) continue;
        uint16_t best = 0;
        double best_sum = -1;
        for (const auto& [b, s] : sums)
            if (s > best_sum || (s == best_sum && b < best)) {
                best_sum = s;
                best = b;
            }
        // With a total of 100, a bone holding 70 takes the whole part, while one holding 50 leaves
        // the part's weights as they are.
        if (best_sum < 0.6 * total) continue;
        for (uint32_t v : verts) {
            lists[v].count = 1;
            lists[v].e[0] = {best, 1.0f};
        }
    }
}

// Keeps of a list only the dominant bone's family: itself, its parent and
// grandparent, its children and its siblings.
void keep_family(const std::vector<Bone>& bones, WeightList& list) {
    const int32_t d = dominant(list);
    const int32_t dp = bones[size_t(d)].parent;
    const int32_t dg = dp >= 0 && size_t(dp) < bones.size() ? bones[size_t(dp)].parent : -1;
    uint32_t out = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const int32_t b = list.e[i].bone;
        const int32_t bp = bones[size_t(b)].parent;
        const bool keep =
            b == d || (dp >= 0 && b == dp) || (dg >= 0 && b == dg) || bp == d || (dp >= 0 && bp == dp);
        if (keep) list.e[out++] = list.e[i];
    }
    list.count = out;
}

// The lists as the scene's skin: the rules when they wait for the
// smoothing, the family filter, four influences at the most.
std::vector<SkinInfluence> skin_of(const std::vector<Bone>& bones, const BoneTables& t, std::span<const Vec3> positions,
                                   const AutorigOptions& options, bool rules, std::vector<WeightList>& lists) {
    std::vector<SkinInfluence> skin(lists.size());
    for (size_t v = 0; v < lists.size(); ++v) {
        WeightList& list = lists[v];
        // The rules come before the filter, so the family is chosen around the bone that is
        // dominant after weight has moved.
        if (rules && options.rules_after_smoothing) apply_rules(bones, t, positions[v], list);
        if (options.family_only && list.count >= 2) keep_family(bones, list);
        // Cuts to the four slots and rescales, which also makes up for the weight the family
        // filter removed.
        limit_list(list, 4);
        for (uint32_t i = 0; i < list.count; ++i) {
            skin[v].bones[i] = list.e[i].bone;
            skin[v].weights[i] = list.e[i].weight;
        }
    }
    return skin;
}

}  // namespace

// Returns false for a scene without bones, positions or a triangle, for a volume that could not be
// filled, for too large a table, for an unusable diagonal, and when cancelled. The report gets a
// message only for the table's size.
bool bind_skin(Scene& scene, AutorigReport* report, const AutorigOptions& options) {
    const std::vector<Bone>& bones = scene.bones;
    const size_t bone_count = bones.size();
    const std::span<const Vec3> positions(scene.positions.data(), scene.positions.size());
    const std::span<const uint32_t> indices(scene.indices.data(), scene.indices.size());
    if (bone_count == 0 || positions.empty() || indices.size() < 3) return false;

    const ShapeGrid grid = fill_shape_grid(scene, options.grid_resolution, options.cancel, options.cancel_user);
    if (grid.cells.empty()) return false;
    BoneTables t;
    t.joints = joint_world_positions(bones);
    const Samples samples = sample_cells(grid, positions);
    if (samples.cells.empty()) return false;
    const std::vector<uint8_t> skip = skipped_bones(bones, options);

    // The distance table, counted in 64 bits before it is sized.
    if (!skin_table_fits(bone_count, samples.cells.size())) {
        if (report) report->message = kSkinTableTooLarge;
        return false;
    }
    // Starting at infinity matters: rows that are never filled must read as unreachable.
    std::vector<float> table(size_t(uint64_t(bone_count) * samples.cells.size()), kInf);
    if (!fill_distance_table(grid, bones, t, skip, samples, options, table)) return false;

    const Bounds& box = scene.bounds;
    const float D = length(Vec3{box.max_x - box.min_x, box.max_y - box.min_y, box.max_z - box.min_z});
    // Later steps divide by the diagonal or scale with it, so a zero or infinite one ends the work
    // here.
    if (!(D > 0) || !std::isfinite(D)) return false;
    const bool rules = options.finger_rule || options.arm_rule;
    size_bones(grid, bones, skip, D, options, rules, t);

    uint64_t weighted = 0;
    const RawInputs raw{grid, bones, t, skip, samples, table, options, D,
                        std::clamp(options.weight_blend, 0.0f, 1.0f), std::clamp(options.weight_exponent, 0.5f, 4.0f),
                        rules};
    std::vector<WeightList> lists = raw_weights(raw, positions, weighted);
    // Swapping with an empty vector gives the memory back before the smoothing buffers are made;
    // clear would keep it.
    std::vector<float>().swap(table);

    const WeldedEdges mesh = weld_edges(positions, indices, D);
    // Vertices at one place can have slightly different lists. Sharing the first one's list keeps
    // seams closed even when no smoothing pass runs.
    for (size_t v = 0; v < positions.size(); ++v)
        if (mesh.weld[v] != v) lists[v] = lists[mesh.weld[v]];
    std::vector<int32_t> limits;
    const int32_t passes = smoothing_passes(mesh, positions, lists, t, box, options, limits);
    if (!smooth_weights(mesh, passes, limits, options, lists)) return false;
    // Comes after the smoothing, and skin_of may still move or trim a rigid part's weights when
    // the late rules apply.
    if (options.rigid) bind_rigid_islands(mesh, indices, lists);

    scene.skin = SharedVec<SkinInfluence>(skin_of(bones, t, positions, options, rules, lists));
    ++scene.revision;
    ++scene.skin_revision;
    if (report) {
        // Counts the vertices weighted from the distance table; those that fell back to the
        // nearest bone are not included.
        report->bound_count = weighted;
        report->bone_count = bone_count;
    }
    return true;
}

// The mean over the vertices of the summed absolute weight differences: 0 for equal skins, 2 when
// weights that sum to one share no bone. Empty skins, or skins of different sizes, give -1.
double skin_weight_distance(std::span<const SkinInfluence> a, std::span<const SkinInfluence> b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double total = 0;
    for (size_t v = 0; v < a.size(); ++v) {
        // Eight places are enough, since each side brings at most four bones.
        uint16_t bone[8];
        float diff[8];
        uint32_t n = 0;
        auto put = [&](uint16_t bo, float w) {
            if (!(w > 0)) return;
            for (uint32_t i = 0; i < n; ++i)
                if (bone[i] == bo) {
                    diff[i] += w;
                    return;
                }
            bone[n] = bo;
            diff[n++] = w;
        };
        for (int i = 0; i < 4; ++i) put(a[v].bones[i], a[v].weights[i]);
        for (int i = 0; i < 4; ++i) {
            const float w = b[v].weights[i];
            if (!(w > 0)) continue;
            bool found = false;
            for (uint32_t j = 0; j < n; ++j)
                if (bone[j] == b[v].bones[i]) {
                    // Weights of `a` add and those of `b` subtract on the same bone, whatever
                    // slots they sit in. With 0.7 and 0.3 on bones 1 and 2 against 0.5 and 0.5 on
                    // bones 1 and 3, the sum is 0.2 + 0.3 + 0.5 = 1.
                    diff[j] -= w;
                    found = true;
                    break;
                }
            if (!found) {
                bone[n] = b[v].bones[i];
                diff[n++] = -w;
            }
        }
        double sum = 0;
        for (uint32_t i = 0; i < n; ++i) sum += std::fabs(double(diff[i]));
        total += sum;
    }
    return total / double(a.size());
}

}  // namespace tarnwick
