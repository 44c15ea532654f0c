/*
 * Converts scene objects to the plain entries of a SceneState and back. On the way out, model
 * paths are gathered in a shared source table that entries refer to by index, and light, terrain
 * and scatter specs become key text. On the way back, entries whose source was not found are left
 * out, which shifts the positions of those after them. A second pass therefore translates the
 * parent links through object_of_record.
 */
#include "tarnwick/composition/scene_files/scene_objects_state.h"

#include <algorithm>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/lights/placed_light.h"

namespace tarnwick::dopus {
namespace {

void put3(float (&to)[3], const Vec3& v) {
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
}

// A generated entry's kind, tried in the order light, terrain, scatter:
// the first key that is there and reads makes the object, a key that does
// not read falls through to the next, and with none the entry is a group.
// A light gets its one-light scene. The word that labels an unnamed object
// of that kind.
const char* generated_from_keys(const SceneObjectEntry& e, SceneObjectSource& o) {
    if (!e.light.empty()) {
        PlacedLightSpec light;
        if (read_light_spec_key(e.light, light)) {
            o.light = light;
            o.scene = make_light_scene(light);
            return "Light";
        }
    }
    if (!e.terrain.empty()) {
        TerrainSpec terrain;
        if (read_terrain_spec_key(e.terrain, terrain)) {
            o.terrain = terrain;
            return "Terrain";
        }
    }
    if (!e.scatter.empty()) {
        ScatterSpec scatter;
        if (read_scatter_spec_key(e.scatter, scatter)) {
            o.scatter = scatter;
            return "Scatter";
        }
    }
    o.is_group = true;
    return "Group";
}

}  // namespace

// Replaces the sources and objects of the state and leaves its other fields alone. One entry is
// written per object, in the same order, so parent indices can be copied without translation.
void objects_into_state(std::span<const SceneObjectSource> objects, SceneState& state) {
    state.sources.clear();
    state.objects.clear();
    state.objects.reserve(objects.size());
    for (const SceneObjectSource& o : objects) {
        SceneObjectEntry e;
        // Only a whole model registers a source. A piece keeps the default src even if it has a
        // path, and is tied to its model through its parent instead.
        if (!o.path.empty() && o.piece_index < 0) {
            const std::string path = narrow(o.path);
            const auto found = std::find_if(state.sources.begin(), state.sources.end(),
                                            [&](const SceneSourceEntry& s) { return s.path == path; });
            // At end() the distance equals the table's size, which is the very slot the push_back
            // fills. The index has to be taken first, since push_back may invalidate the iterator.
            // Paths A, B, A give the entries 0, 1, 0 and a table of two.
            e.src = int32_t(found - state.sources.begin());
            if (found == state.sources.end()) state.sources.push_back({path, 0, 0});
        }
        e.parent = o.parent;
        // Negative values become 0 before the cast; otherwise -1 would be stored as 4294967295.
        // The texture sizes below are treated alike.
        e.id = uint32_t(std::max(o.id, 0));
        e.name = o.effective_name();
        if (o.piece_index >= 0) {
            // The piece's own name is stored beside the effective one, so that the reader can tell
            // whether it was renamed.
            e.piece = o.name;
            e.piece_index = o.piece_index;
        }
        put3(e.translation, o.t);
        e.rotation[0] = o.r.x;
        e.rotation[1] = o.r.y;
        e.rotation[2] = o.r.z;
        e.rotation[3] = o.r.w;
        put3(e.scale, o.s);
        e.has_origin = o.has_origin;
        put3(e.origin, o.origin);
        e.hidden = o.hidden;
        e.carried_bone = o.carried_bone;
        std::copy(std::begin(o.base.m), std::end(o.base.m), std::begin(e.base));
        e.texture_override = o.texture_override;
        e.texture_max = uint32_t(std::max(o.texture_max, 0));
        e.texture_min = uint32_t(std::max(o.texture_min, 0));
        if (o.light) e.light = light_spec_key(*o.light);
        if (o.terrain) e.terrain = terrain_spec_key(*o.terrain);
        if (o.scatter) e.scatter = scatter_spec_key(*o.scatter);
        state.objects.push_back(std::move(e));
    }
}

// The found list runs parallel to state.sources. In the result, object_of_record leads from an
// entry to its object, or to -1 if the entry was skipped, and source_of leads from an object to
// its source index.
StateObjects objects_from_state(const SceneState& state, const std::vector<bool>& found) {
    StateObjects out;
    const size_t n = state.objects.size();
    out.object_of_record.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const SceneObjectEntry& e = state.objects[i];
        // An index outside either list counts as a file that was not found. The range tests must
        // stay ahead of the lookup in found.
        if (e.src >= 0 && (size_t(e.src) >= state.sources.size() || size_t(e.src) >= found.size() || !found[size_t(e.src)]))
            continue;
        SceneObjectSource o;
        // An unnamed generated object or group is labelled by its kind (an
        // unnamed model is named after its file once it is read).
        std::string label;
        // Called for more than the label: it also fills in the light, terrain or scatter of the
        // object, or marks it as a group.
        if (e.src < 0 && e.piece_index < 0) label = generated_from_keys(e, o);
        out.object_of_record[i] = int32_t(out.objects.size());
        if (e.src >= 0) o.path = widen(state.sources[size_t(e.src)].path);
        if (e.piece_index >= 0) {
            o.name = e.piece.empty() ? e.name : e.piece;
            // given_name is set only for a renamed piece: piece "Lid" with name "Lid" leaves it
            // alone, while name "Top" sets it.
            if (e.name != o.name) o.given_name = e.name;
            o.piece_index = e.piece_index;
        } else {
            o.name = e.name.empty() ? label : e.name;
        }
        // Clamped because a larger unsigned value would turn negative: 3000000000 becomes
        // 2147483647.
        o.id = int32_t(std::min<uint32_t>(e.id, uint32_t(INT32_MAX)));
        o.t = {e.translation[0], e.translation[1], e.translation[2]};
        o.r = {e.rotation[0], e.rotation[1], e.rotation[2], e.rotation[3]};
        o.s = {e.scale[0], e.scale[1], e.scale[2]};
        o.has_origin = e.has_origin;
        o.origin = {e.origin[0], e.origin[1], e.origin[2]};
        o.hidden = e.hidden;
        o.carried_bone = e.carried_bone;
        std::copy(std::begin(e.base), std::end(e.base), std::begin(o.base.m));
        o.texture_override = e.texture_override;
        o.texture_max = int32_t(std::min<uint32_t>(e.texture_max, uint32_t(INT32_MAX)));
        o.texture_min = int32_t(std::min<uint32_t>(e.texture_min, uint32_t(INT32_MAX)));
        out.objects.push_back(std::move(o));
        out.source_of.push_back(e.src);
    }
    // Links wait for a second pass because a parent may stand later in the list than its child. If
    // entry 0 of three was skipped, the map is -1, 0, 1: a child of entry 1 gets parent 0, and a
    // child of entry 0 gets -1.
    for (size_t i = 0; i < n; ++i) {
        const int32_t at = out.object_of_record[i];
        if (at < 0) continue;
        const SceneObjectEntry& e = state.objects[i];
        SceneObjectSource& o = out.objects[size_t(at)];
        o.parent = e.parent >= 0 && size_t(e.parent) < n ? out.object_of_record[size_t(e.parent)] : -1;
        // Cleared along with the parent, so no object comes out with a bone but nothing to carry
        // it.
        if (o.parent < 0) o.carried_bone = -1;
        // Uses the translated index, so it has to follow the parent assignment. It is -1 when the
        // parent was skipped.
        if (o.piece_index >= 0) o.piece = o.parent;
    }
    return out;
}

}  // namespace tarnwick::dopus
