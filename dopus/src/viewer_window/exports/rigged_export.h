// The rigged-model export: the shown model with its skeleton, its clips and
// the edited clip baked in, as the GLB or FBX file the user chooses (or
// handed to a host that writes no files of its own). The file is written
// beside the target and moved over it, so a failed or cut-short export never
// leaves the user's earlier file truncated. The outcome comes back through
// the save slot (VWM_SAVED): "Exported: <file name>" or "The file could not
// be written" (or the host's text).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct RiggedExport {
    std::shared_ptr<const Scene> model;
    std::wstring path;  // the chosen file; empty when the host writes
    bool fbx = false;
    bool to_host = false;
    std::wstring stem;  // the model's file name without extension, for the host
};

// ".fbx" at the end in any letter case.
bool is_fbx_path(const std::wstring& path);
// The model with the chosen clip (when it names one) moved to the front.
Scene model_for_export(const Scene& model, int32_t chosen_clip);
// The job: encodes and writes (or delivers); the message for the user.
std::wstring run_rigged_export(const RiggedExport& job);

}  // namespace tarnwick::dopus
