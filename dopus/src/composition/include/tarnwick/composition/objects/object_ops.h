// Operations on an object list (scene_objects.h) besides its links' edits
// (object_edits.h): pasting a copied list, removing an object with what
// depends on it, dissolving a group, moving an origin without moving the
// object, placing a new model beside the scene, naming, parent walks,
// sharing plain models, and each texture's size limits. `parent` and `piece`
// are list indices, remapped by every operation that makes a new list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

// Appends copies of `others` (ids 0; the first copy's parent `parent`, the
// later copies' links shifted by the old length; a first copy without a
// parent carried by no bone). The first appended index, or -1 when `others`
// is empty or `parent` is not below the list's length.
int32_t append_object_list(std::vector<SceneObjectSource>& list, std::span<const SceneObjectSource> others,
                           int32_t parent);

// Marks the object and, repeatedly, every object whose parent or piece is
// marked; all false for an index outside the list.
std::vector<bool> mark_dependants(std::span<const SceneObjectSource> list, int64_t index);

// Removes the object and everything whose parent or piece is removed,
// renumbering the links of the rest (a link to a removed object becomes
// -1); the removed objects go to `out` unchanged when given.
void remove_object_with_dependants(std::vector<SceneObjectSource>& list, int64_t index,
                                   std::vector<SceneObjectSource>* out = nullptr);

// The group's members take its parent and, when it has a transform, carry it
// in their own, so nothing moves; then the group is removed. False, and
// the list unchanged, when the index is outside the list or not a group, or
// a member's carried matrix is not a transform (a singular or non-finite
// group matrix).
bool dissolve_group(std::vector<SceneObjectSource>& list, int64_t index);

// Moves the pivot to `d` and shifts t so the object stays where it was.
void set_origin_keeping_placement(SceneObjectSource& object, const Vec3& d);

// The translation that stands `model` right of `scene` (15% of the model's
// largest extent between them), on the same floor (y up), centred in depth;
// identity when either box is not valid.
Mat4 place_beside_scene(const Scene& scene, const Scene& model);
// The same beside a box `scene` that may hold more than the scene (the
// models added before in one batch).
Mat4 place_beside_scene(const Bounds& scene, const Bounds& model);

// "<base> 2", "<base> 3", ...: the first no object's effective name equals.
// Never the base alone.
std::string unique_object_name(std::span<const SceneObjectSource> list, std::string_view base);

// True when the walk from `a` up its parents (at most 64 steps, inside the
// list) meets `b`; false for a negative `a`.
bool is_self_or_ancestor(std::span<const SceneObjectSource> list, int64_t a, int64_t b);

// Moves the own scene of every plain model object (no group, piece, light,
// terrain or scatter, no shared model yet) into a shared model.
void share_plain_models(std::vector<SceneObjectSource>& list);

// (minimum, maximum) texture size of each texture of the composed scene:
// textures are numbered across the drawn objects' models in order; each
// object's limits are the first texture override on its parent walk, else
// the defaults. With a slot map, slot i feeds texture slot_map[i] (one of
// `texture_count`) and textures reached by several slots take the widest.
std::vector<std::pair<uint32_t, uint32_t>> texture_limits_per_texture(std::span<const SceneObjectSource> list,
                                                                      uint32_t default_min, uint32_t default_max,
                                                                      std::span<const uint32_t> slot_map,
                                                                      size_t texture_count);

}  // namespace tarnwick::dopus
