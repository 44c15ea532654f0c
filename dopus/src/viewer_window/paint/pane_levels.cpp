#include "viewer_window/paint/pane_levels.h"

#include <utility>

#include "tarnwick/viewer/lod_store.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// A level's error may show as this many pixels of the rendered picture.
constexpr float kTolerancePixels = 1.0f;

bool chain_wanted(ContentKind kind, const std::wstring& file_path, const Scene& scene) {
    return kind == ContentKind::model && !file_path.empty() && !scene.indices.empty();
}

}  // namespace

void request_pane_chain(ContentKind kind, const std::wstring& file_path, Scene& scene) {
    if (!chain_wanted(kind, file_path, scene)) return;
    lod_store().request_chain(file_path, scene);
}

std::shared_ptr<lod::Chain> shown_chain(const ViewerState& s) {
    if (!chain_wanted(s.content_kind, s.file_path, s.scene)) return nullptr;
    std::shared_ptr<lod::Chain> chain = lod_store().find_chain(s.file_path);
    // A chain of another version of the model (the file opened again, an
    // edit) would draw geometry the scene no longer has.
    if (!chain || chain->source_scene_id != s.scene.scene_id || chain->source_revision != s.scene.revision)
        return nullptr;
    return chain;
}

PaneLevel select_lod_level(Scene& scene, std::shared_ptr<lod::Chain> chain, const Camera& camera,
                           uint32_t pixel_height, int previous, bool moving, uint64_t budget) {
    PaneLevel out;
    out.scene = &scene;
    out.index = -2;
    if (!chain || chain->levels.empty()) return out;
    out.chain = std::move(chain);
    // One tolerance at rest and in motion: a settled frame after a drag draws
    // the level the drag drew unless the view asks for a finer one, so the
    // release does not send the helper a new geometry to upload. A move
    // keeps its level while the view allows; at rest a coarser one is taken
    // only when half the tolerance allows it.
    out.use = lod::use_lod_level(scene, *out.chain, camera, pixel_height, kTolerancePixels, previous, moving, budget);
    out.index = out.use.index;
    if (out.use.level) out.scene = out.use.level;
    return out;
}

}  // namespace tarnwick::dopus
