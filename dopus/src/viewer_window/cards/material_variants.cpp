#include "viewer_window/cards/material_variants.h"

#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/variants_ids.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void publish_material_variants(const Scene& scene, DisplayPanel& panel) {
    std::vector<std::u16string> names;
    names.reserve(scene.variant_names.size());
    for (const std::string& name : scene.variant_names) names.push_back(utf8_to_utf16(name));
    const bool any = !names.empty();
    panel.set_variants(std::move(names), shown_variant_index(scene));
    // A model just decoded or composed shows its file's own materials.
    panel.select_variant(-1);
    panel.refresh_variants();
    panel.set_available_closing(variants_ids::kCard, any);
}

// `setup` and `scene` are the window's own (state.scene_state, state.scene).
bool apply_material_variant(SceneState& setup, Scene& scene, HWND window, bool model_shown, int32_t variant_choice) {
    if (!model_shown || scene.variant_mappings.empty()) return false;
    // The variant is a member of the view, which the panel's setup does not
    // carry into the window's: the card's choice is taken here.
    setup.variant = variant_choice;
    if (!select_variant(scene, setup.variant)) return false;
    scene.scene_id = next_unique_id();
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
