// The window's object list as every folder that edits the scene begins it:
// the shown model's file as its first object. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/state/content_kind.h"

namespace tarnwick::dopus {

struct CompositionRecords;

// The shown file (`file_path`, shown as `kind`) becomes the first object of
// `objects` when the list is empty and a model is shown: `scene` gets its
// default node and `composition` the seeded list (the three are the
// window's). False when there is still no list afterwards.
bool seed_scene_objects(ContentKind kind, const std::wstring& file_path, Scene& scene,
                        std::vector<SceneObjectSource>& objects, CompositionRecords& composition);

// A script names every object by its id: objects without one are given
// theirs before the scene is written (nothing unless the pane shows a
// model, `kind`). `objects` and `composition` are the window's (s.objects,
// s.composition).
void give_script_ids(ContentKind kind, std::vector<SceneObjectSource>& objects, CompositionRecords& composition);

}  // namespace tarnwick::dopus
