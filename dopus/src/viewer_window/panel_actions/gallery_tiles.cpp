/*
 * Tests a pressed id against two tile ranges, floors first, and clears `claimed` when neither
 * matches so the dispatch tries its next stage. Both choices are stored in the panel and repaint
 * the view, but only the floor is also adopted by the window and marked for saving.
 */
#include "viewer_window/panel_actions/gallery_tiles.h"

#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/measure_texts.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool gallery_tile_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    DisplayPanel& panel = s.display_panel;
    const int32_t floor = floor_material_from_control(id);
    // Signed 64-bit arithmetic keeps an id below the base negative: base - 1 gives -1 and fails
    // the range test instead of wrapping to a huge index.
    const int64_t material = int64_t(id) - kPrintMaterialBase;
    claimed = true;
    if (floor >= 0) {
        // The floor under the model takes the material; it is a setting.
        panel.select_builtin_floor(floor);
        adopt_panel_settings(s, window);
        mark_settings_dirty(s.settings_write_pending, window);
        invalidate_view(s, window);
        return true;
    }
    if (material >= 0 && material < int64_t(std::size(kPrintMaterials))) {
        // The weight card weighs the model in the material chosen.
        panel.print_material = uint32_t(material);
        // The grid may be absent, and it selects by the whole control id, not the index.
        if (panel.ms.material_grid) panel.ms.material_grid->select(int32_t(id));
        panel.refresh_print_cards();
        invalidate_view(s, window);
        return true;
    }
    claimed = false;
    return false;
}

}  // namespace tarnwick::dopus
