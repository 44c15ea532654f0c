// The window's object list as every folder that edits the scene begins it:
// the shown model's file as its first object. UI thread only.
#pragma once

#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct CompositionRecords;
struct ViewerState;

// The shown file becomes the first object of `objects` when the list is
// empty and a model is shown: `scene` gets its default node and
// `composition` the seeded list (the three are the window's). False when
// there is still no list afterwards.
bool seed_scene_objects(const ViewerState& state, Scene& scene, std::vector<SceneObjectSource>& objects,
                        CompositionRecords& composition);

}  // namespace tarnwick::dopus
