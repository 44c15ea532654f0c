// A change of the object list that touches placed lights only, carried into
// the scene composed from the list as it was, instead of a new merge: the
// meshes, the models' nodes and their materials stay where they are, and
// only the lights and the nodes of the placed lights change.
//
// What counts as lights only: both lists draw two objects or more (a single
// drawn object is its model as it stands, two are a merge); every object
// both lists hold is the same in both but for a placed light's light and
// where it stands;
// what one list holds past the other's end are placed lights standing on
// their own (no parent, carried by no bone, not a group or a piece). Lists
// holding a terrain or a scatter, or a model kept in the object itself
// rather than shared, are never taken: their sameness cannot be told without
// the work of a merge.
#pragma once

#include <span>

#include "tarnwick/composition/objects/scene_objects.h"

namespace tarnwick::dopus {

// Carries the change from `before` (the list `scene` was composed from) to
// `after` into `scene` and places its nodes from `after`: the scene then
// holds what compose_scene(after) gives. False when the change is not of
// lights only or `scene` does not match `before`; `scene` is then as it was.
bool relight_composed_scene(std::span<const SceneObjectSource> before, std::span<const SceneObjectSource> after,
                            Scene& scene);

}  // namespace tarnwick::dopus
