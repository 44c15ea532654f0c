// The objects of a scene file, built on the scene job's thread: each model
// file the scene names is read and decoded once (objects of one file share
// it, and the file the pane already shows is not decoded again), the
// objects are placed as the file says, and what could not be found or read
// is listed. Lights, terrains and scatters of the file are not built here.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

struct SceneArrival;

struct SceneBuildInputs {
    std::wstring shown_file;  // the pane's file, not decoded again; empty for none
    uint32_t texture_cap = 2048;
    uint32_t view_width = 0, view_height = 0;
};

// Fills the arrival's sources, source_of, missing, same_model and
// shown_source from its load (which must be ok).
void build_scene_objects(SceneArrival& arrival, const SceneBuildInputs& inputs);

}  // namespace tarnwick::dopus
