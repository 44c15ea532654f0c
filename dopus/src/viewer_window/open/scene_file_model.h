// A scene file composed into one model without a window, the way a window
// that opens it composes its objects (for pictures of a scene outside the
// pane: the same models, placed and linked alike, framed alike).
#pragma once

#include <string>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/open/scene_build.h"

namespace tarnwick::dopus {

struct SceneObjectSource;

// The built objects made ready to compose: an object that shares an earlier
// object's file takes that model (`same_model`, as compose_scene_file_objects
// gives it), and every model object is split into its pieces.
void prepare_built_objects(std::vector<SceneObjectSource>& objects, const std::vector<int32_t>& same_model);

// The box of the scene's nodes where their transforms stand them: the
// objects of a composed scene keep their placement in the nodes, not in
// the vertices. Not valid when no node has bounds.
Bounds posed_node_bounds(const Scene& scene);

// The scene file at `path` read, its models decoded and composed into one
// model whose bounds are posed_node_bounds; the reader's or the merge's
// reason when it cannot be, "none of the scene's models could be read" when
// it names none that reads.
Result<Scene> compose_scene_file_model(const std::wstring& path, const SceneBuildInputs& inputs);

}  // namespace tarnwick::dopus
