/*
 * Works out where scene objects stand, gives them ids and follows their parent chains. A placement
 * is a translation, rotation and scale about the pivot from origin_point; local_matrix builds a
 * matrix from it and set_local_matrix goes the other way. Parents are indices into the same list,
 * not ids, so reordering the list without updating them breaks every chain. The walks up a chain
 * are bounded, so a cycle of parents still ends.
 */
#include "tarnwick/composition/objects/scene_objects.h"

#include <cmath>
#include <unordered_set>

#include "tarnwick/scene/matrix.h"

namespace tarnwick::dopus {

namespace {

// The comparison is negated so that NaN, which fails every comparison, counts as off.
bool off_by(float v, float want) { return !(std::fabs(v - want) <= 1e-6f); }

Mat4 translation(const Vec3& v) {
    Mat4 m;
    m.m[12] = v.x;
    m.m[13] = v.y;
    m.m[14] = v.z;
    return m;
}

bool in_list(std::span<const SceneObjectSource> objects, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < objects.size();
}

}  // namespace

// Without an origin of its own, the object turns about the middle of its model's bounds, so the
// pivot follows a change of model.
Vec3 SceneObjectSource::origin_point() const {
    if (has_origin) return origin;
    const Bounds& b = effective_model().bounds;
    if (!b.valid()) return {0, 0, 0};
    return {(b.min_x + b.max_x) * 0.5f, (b.min_y + b.max_y) * 0.5f, (b.min_z + b.max_z) * 0.5f};
}

// Takes the pivot to zero, scales and rotates there, then moves it to p + t. With pivot x 2, t.x 1
// and x scale 2, the point x = 3 becomes 1, then 2, then 5.
Mat4 SceneObjectSource::local_matrix() const {
    const Vec3 p = origin_point();
    const Mat4 trs = mat4_from_trs({p.x + t.x, p.y + t.y, p.z + t.z}, r, s);
    return mat4_mul(trs, translation({-p.x, -p.y, -p.z}));
}

bool SceneObjectSource::has_local_transform() const {
    // NaN counts as a transform: off_by is true for it.
    return off_by(t.x, 0) || off_by(t.y, 0) || off_by(t.z, 0) || off_by(r.x, 0) || off_by(r.y, 0) ||
           off_by(r.z, 0) || off_by(r.w, 1) || off_by(s.x, 1) || off_by(s.y, 1) || off_by(s.z, 1);
}

void SceneObjectSource::reset_transform() {
    t = {0, 0, 0};
    r = {0, 0, 0, 1};
    s = {1, 1, 1};
}

// The fields are written only after every check has passed, so a refused matrix leaves the object
// as it was.
bool SceneObjectSource::set_local_matrix(const Mat4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    const float* a = m.m;
    const float det = a[0] * (a[5] * a[10] - a[9] * a[6]) - a[4] * (a[1] * a[10] - a[9] * a[2]) +
                      a[8] * (a[1] * a[6] - a[5] * a[2]);
    if (!std::isfinite(det) || det == 0) return false;
    Vec3 translation_part, scale;
    Vec4 rotation;
    mat4_decompose(m, translation_part, rotation, scale);
    const Vec3 p = origin_point();
    // local_matrix sends the pivot p to p + t, so t is m * p - p. The decomposed translation is
    // where zero lands, which differs when the pivot is not zero and the matrix turns or scales,
    // so it is not used.
    const Vec4 mp = mat4_mul_vec4(m, Vec4{p.x, p.y, p.z, 1});
    const Vec3 nt{mp.x - p.x, mp.y - p.y, mp.z - p.z};
    if (!std::isfinite(nt.x) || !std::isfinite(nt.y) || !std::isfinite(nt.z)) return false;
    r = rotation;
    s = scale;
    t = nt;
    return true;
}

// The first object with an id keeps it; zeros and repeats get new ones above all those in use. Ids
// 5, 0, 5 with counter 1 become 5, 6, 7, and the counter ends at 8.
void assign_object_ids(std::vector<SceneObjectSource>& objects, int32_t& counter) {
    uint32_t next = static_cast<uint32_t>(counter);
    for (const SceneObjectSource& o : objects) {
        const uint32_t above = static_cast<uint32_t>(o.id) + 1u;
        if (above > next) next = above;
    }
    if (next == 0) next = 1;
    // Ids that rise along the list are set and unique already: nothing to
    // give out.
    bool rising = true;
    for (size_t i = 0; rising && i < objects.size(); ++i)
        rising = objects[i].id != 0 && (i == 0 || objects[i].id > objects[i - 1].id);
    if (rising) {
        counter = static_cast<int32_t>(next);
        return;
    }
    std::unordered_set<int32_t> seen;
    seen.reserve(objects.size());
    for (SceneObjectSource& o : objects) {
        if (o.id == 0 || seen.count(o.id) != 0) {
            o.id = static_cast<int32_t>(next);
            ++next;
            // Zero means no id yet, so a wrapped counter must skip it.
            if (next == 0) next = 1;
        }
        seen.insert(o.id);
    }
    counter = static_cast<int32_t>(next);
}

bool is_hidden_on_chain(std::span<const SceneObjectSource> objects, size_t index) {
    int32_t at = static_cast<int32_t>(index);
    for (int32_t step = 0; step <= object_walk_limit && in_list(objects, at); ++step) {
        if (objects[static_cast<size_t>(at)].hidden) return true;
        at = objects[static_cast<size_t>(at)].parent;
    }
    return false;
}

// Despite the name, objects with a parent are included. Indices come out in rising order, which
// relight_composed_scene relies on when it stops at the first one past the common part.
std::vector<size_t> root_object_indices(std::span<const SceneObjectSource> objects) {
    std::vector<size_t> out;
    for (size_t i = 0; i < objects.size(); ++i) {
        const SceneObjectSource& o = objects[i];
        if (o.is_group || o.piece_index >= 0) continue;
        if (is_hidden_on_chain(objects, i)) continue;
        out.push_back(i);
    }
    return out;
}

int32_t object_depth(std::span<const SceneObjectSource> objects, size_t index) {
    if (index >= objects.size()) return 0;
    int32_t depth = 0;
    int32_t at = objects[index].parent;
    // A cycle of parents ends at object_walk_limit, which is then the depth returned.
    while (depth < object_walk_limit && in_list(objects, at)) {
        ++depth;
        at = objects[static_cast<size_t>(at)].parent;
    }
    return depth;
}

// An object in the list is on its own chain. A chain without repeats has at most objects.size()
// members, so the step bound cuts only cycles.
bool is_on_parent_chain(std::span<const SceneObjectSource> objects, int32_t index, int32_t target) {
    int32_t at = index;
    for (size_t step = 0; step <= objects.size() && in_list(objects, at); ++step) {
        if (at == target) return true;
        at = objects[static_cast<size_t>(at)].parent;
    }
    return false;
}

int32_t find_object_index_by_id(std::span<const SceneObjectSource> objects, int32_t id) {
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].id == id) return static_cast<int32_t>(i);
    return -1;
}

// The pointer goes into the caller's list and dies with its storage, for example when a vector
// grows.
const SceneObjectSource* find_object_by_id(std::span<const SceneObjectSource> objects, int32_t id) {
    const int32_t i = find_object_index_by_id(objects, id);
    return i < 0 ? nullptr : &objects[static_cast<size_t>(i)];
}

bool object_is_named(const SceneObjectSource& object, std::string_view name) {
    return object.effective_name() == name;
}

bool has_object_named(std::span<const SceneObjectSource> objects, std::string_view name) {
    for (const SceneObjectSource& o : objects)
        if (object_is_named(o, name)) return true;
    return false;
}

}  // namespace tarnwick::dopus
