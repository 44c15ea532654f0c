// A scene file composed into one model without a window, the way a window
// that opens it composes its objects (for pictures of a scene outside the
// pane: the same models, placed and linked alike, framed alike).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// ".twscene" at the end, in any letter case.
bool is_scene_file_path(std::wstring_view path);

// What composing the models needs of its caller.
struct SceneBuildInputs {
    std::wstring shown_file;  // the pane's file, not decoded again; empty for none
    uint32_t texture_cap = 2048;
    uint32_t view_width = 0, view_height = 0;
};

// The scene file at `path` read, its models decoded and composed into one
// model whose bounds are posed_node_bounds (the box of its nodes where their
// transforms stand them); the reader's or the merge's reason when it cannot
// be, "none of the scene's models could be read" when it names none that
// reads.
Result<Scene> compose_scene_file_model(const std::wstring& path, const SceneBuildInputs& inputs);

}  // namespace tarnwick::dopus
