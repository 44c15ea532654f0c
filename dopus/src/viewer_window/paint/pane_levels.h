// The model pane's levels of detail: after a frame of a model has landed the
// window asks the process's chain store for that file's chain (a build
// starts in the background when the file has none), and every paint of the
// model picks the level it hands the render helper.
//
// At rest the pane draws the finest copy that fits the device's geometry
// budget (the model itself whenever it fits), so a settled picture shows the
// whole mesh; only while the view moves does it draw the coarsest level
// whose error stays within a pixel, held through the move unless the view
// needs a finer one.
#pragma once

#include <cstdint>
#include <memory>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/lod.h"
#include "tarnwick/scene/scene.h"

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
// chain. A file without a path, a scene without triangles or a picture asks
// nothing.
void request_pane_chain(ViewerState& s);

// The store's chain of the shown file when it was built from the shown
// scene (the same scene id and revision); null otherwise.
std::shared_ptr<lod::Chain> shown_chain(const ViewerState& s);

// Picks the level of `scene` for a viewport `pixel_height` pixels tall: with
// no chain the scene itself (index -2); at rest the finest level within
// `budget` bytes (0: no budget); while `moving`, the coarsest whose error
// projects to at most a pixel (coarser when the budget demands), and a level
// `previous` of the same move (-2 for none) stays while the view allows it.
PaneLevel select_lod_level(Scene& scene, std::shared_ptr<lod::Chain> chain, const Camera& camera,
                           uint32_t pixel_height, int previous, bool moving, uint64_t budget);

}  // namespace tarnwick::dopus
