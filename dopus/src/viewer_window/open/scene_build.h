// The objects of a scene file (or of the scene kept for a model), built on
// the job's thread: each model file the scene names is read and decoded once
// (objects of one file share it, and the file the pane already shows is not
// decoded again), a model without bones takes the rig kept for its file,
// lights and terrains come with their generated scenes, groups stay empty,
// the objects are placed and linked as the file says, and what could not be
// found or read is listed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer/scene_file_model.h"

namespace tarnwick::dopus {

struct SceneArrival;

// One model a scene names: a regular file on a disk within the viewer's
// limit, decoded by the mesh decoders. "not found" when there is no such
// file, "could not be opened" when it is a device, a pipe or unreadable, "the
// file is too large to open here" past the limit.
Result<Scene> read_scene_file_model(const std::wstring& path, const SceneBuildInputs& inputs);

// Fills the arrival's sources, source_of, missing, same_model and
// shown_source from its load (which must be ok).
void compose_scene_file_objects(SceneArrival& arrival, const SceneBuildInputs& inputs);

// The arrangement remembered for the model at `model_path` (its side scene
// record), built for the pane with the model itself not decoded again
// (`inputs.shown_file` is the model). Null when there is no record, it does
// not read, it lists no object, or the model is not one of its objects.
std::unique_ptr<SceneArrival> remembered_arrangement(const std::wstring& model_path, const SceneBuildInputs& inputs);

}  // namespace tarnwick::dopus
