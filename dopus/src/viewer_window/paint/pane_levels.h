// The model pane's levels of detail: after a frame of a model has landed the
// window asks the process's chain store for that file's chain (a build
// starts in the background when the file has none), and every paint of the
// model picks the level it hands the render helper.
//
// The pane draws the coarsest level whose error projects to at most a pixel
// of the rendered picture (coarser when the device's geometry budget asks),
// at rest and while the view moves alike: the helper holds one scene at a
// time and uploads it again at each change of level, so a drag and the
// frame settled after it draw the same copy unless the view needs a finer
// one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/lod.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/state/content_kind.h"

namespace tarnwick::dopus {

struct ViewerState;

// The level a paint draws while it lives: it holds the chain and the level
// borrowing the live scene's textures (given back when it ends).
struct PaneLevel {
    std::shared_ptr<lod::Chain> chain;  // declared first: outlives the borrow
    lod::LodUse use;
    // The scene to hand the helper: the level, or the live scene.
    const Scene* scene = nullptr;
    int index = -1;  // the level used; -1 the live scene, -2 no chain
};

// After a frame of the shown model landed: asks the store for the file's
// chain. A file without a path, a scene without triangles or a pane that
// does not show a model (`kind`) asks nothing. `file_path` and `scene` are
// the window's (state.scene, which the store copies and leaves as it was).
void request_pane_chain(ContentKind kind, const std::wstring& file_path, Scene& scene);

// The store's chain of the shown file when it was built from the shown
// scene (the same scene id and revision); null otherwise.
std::shared_ptr<lod::Chain> shown_chain(const ViewerState& s);

// Picks the level of `scene` for a viewport `pixel_height` pixels tall: with
// no chain the scene itself (index -2); otherwise the coarsest level whose
// error projects to at most a pixel (coarser when `budget` bytes demand it;
// 0: no budget). The level `previous` drawn last (-2 for none) stays while
// the view allows it when `moving`, and at rest until half the tolerance
// allows a coarser one.
PaneLevel select_lod_level(Scene& scene, std::shared_ptr<lod::Chain> chain, const Camera& camera,
                           uint32_t pixel_height, int previous, bool moving, uint64_t budget);

}  // namespace tarnwick::dopus
