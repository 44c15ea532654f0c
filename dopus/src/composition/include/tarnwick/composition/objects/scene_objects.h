// The objects a pane's scene is composed from: model files, pieces of a
// model file, groups, placed lights, generated terrains and scatters. The
// list is a vector of SceneObjectSource; objects refer to one another by
// index inside one list (`parent`, `piece`) and by `id` where a link must
// survive reordering or saving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/scene/scatter.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/terrain.h"

namespace tarnwick::dopus {

// Parent walks stop after this many steps.
inline constexpr int32_t object_walk_limit = 64;

struct SceneObjectSource {
    std::wstring path;  // the model file; empty for groups and generated objects
    std::string name;   // UTF-8: the file's name, a piece's node name, a group's name
    Scene scene;        // the model while private to this object; a piece keeps only its node's bounds
    int32_t id = 0;     // unique positive id, 0 until assign_object_ids gives one
    std::shared_ptr<const Scene> model;  // the decoded model; used instead of `scene` when set
    std::optional<PlacedLightSpec> light;
    std::optional<TerrainSpec> terrain;
    std::optional<ScatterSpec> scatter;
    Mat4 base;                 // placement of the model in the composed scene (relative to a carrying joint)
    int32_t parent = -1;       // index of the object this one follows
    int32_t carried_bone = -1; // bone of the parent's skeleton that carries it; -1 the whole parent
    bool is_group = false;
    int32_t piece_index = -1;  // node of the piece inside its file's model; -1 not a piece
    int32_t piece = -1;        // index of the file object the piece belongs to
    bool hidden = false;
    bool record_flag = false;  // kept for the viewer's per-object records
    bool texture_override = false;
    int32_t texture_max = 0, texture_min = 0;
    std::string given_name;    // shown instead of `name` when not empty
    Vec3 t{0, 0, 0};
    Vec4 r{0, 0, 0, 1};
    Vec3 s{1, 1, 1};
    Vec3 origin{0, 0, 0};
    bool has_origin = false;
    // The model wears the rig kept for its file (its file has no skeleton).
    bool kept_rig = false;

    // `model` when set, else `scene`.
    const Scene& effective_model() const { return model ? *model : scene; }
    // `given_name` when not empty, else `name`.
    const std::string& effective_name() const { return given_name.empty() ? name : given_name; }
    bool is_light() const { return light.has_value(); }
    bool is_terrain() const { return terrain.has_value(); }
    bool is_scatter() const { return scatter.has_value(); }

    // The pivot: `origin` when set, else the centre of the effective model's
    // bounds, else (0, 0, 0) for empty bounds.
    Vec3 origin_point() const;
    // T(p + t) x R(r) x S(s) x T(-p) with p = origin_point().
    Mat4 local_matrix() const;
    // Any of t, r.xyz off 0 or r.w, s off 1 by more than 1e-6.
    bool has_local_transform() const;
    // t, r, s back to the identity; the origin stays.
    void reset_transform();
    // Splits m into rotation, scale and t = m p - p. False, and nothing
    // changed, when m holds a non-finite element or its 3x3 part is singular
    // (it could not be the local matrix of any transform).
    bool set_local_matrix(const Mat4& m);
};

// Gives every object a unique positive id: first holders keep theirs, zeros
// and later duplicates take the counter's values. The counter is raised
// above every id of the list first (compared unsigned) and is never 0.
void assign_object_ids(std::vector<SceneObjectSource>& objects, int32_t& counter);

// Indices, in list order, of the drawn objects: not groups, not pieces, and
// nothing hidden on their parent walk (the object and up to 64 ancestors).
std::vector<size_t> root_object_indices(std::span<const SceneObjectSource> objects);

// True when the object or one of its first 64 ancestors is hidden.
bool is_hidden_on_chain(std::span<const SceneObjectSource> objects, size_t index);

// Parent steps from the object to the top (at most 64; a link out of the
// list or -1 ends the walk).
int32_t object_depth(std::span<const SceneObjectSource> objects, size_t index);

// True when `target` is the object itself or one of its ancestors (at most
// object count + 1 steps).
bool is_on_parent_chain(std::span<const SceneObjectSource> objects, int32_t index, int32_t target);

// The first object with that id; nullptr (or -1) when none.
const SceneObjectSource* find_object_by_id(std::span<const SceneObjectSource> objects, int32_t id);
int32_t find_object_index_by_id(std::span<const SceneObjectSource> objects, int32_t id);

// Byte-for-byte equality of the effective name.
bool object_is_named(const SceneObjectSource& object, std::string_view name);
bool has_object_named(std::span<const SceneObjectSource> objects, std::string_view name);

}  // namespace tarnwick::dopus
