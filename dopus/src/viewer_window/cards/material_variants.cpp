#include "viewer_window/cards/material_variants.h"

#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/variants_ids.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void publish_material_variants(ViewerState& s) {
    std::vector<std::u16string> names;
    names.reserve(s.scene.variant_names.size());
    for (const std::string& name : s.scene.variant_names) names.push_back(utf8_to_utf16(name));
    const bool any = !names.empty();
    s.display_panel.set_variants(std::move(names), shown_variant_index(s.scene));
    // A model just decoded or composed shows its file's own materials.
    s.display_panel.select_variant(-1);
    s.display_panel.refresh_variants();
    s.display_panel.set_available_closing(variants_ids::kCard, any);
}

bool apply_material_variant(ViewerState& s, HWND window) {
    if (s.content_kind != ContentKind::model || s.scene.variant_mappings.empty()) return false;
    // The variant is a member of the view, which the panel's setup does not
    // carry into the window's: the card's choice is taken here.
    s.scene_state.variant = s.display_panel.variant_choice;
    if (!select_variant(s.scene, s.scene_state.variant)) return false;
    s.scene.scene_id = next_unique_id();
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
