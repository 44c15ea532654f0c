/*
 * Routes a press either to the panel's light and shadow switches or to its texture controls. The
 * panel changes its own state first, and its answer decides whether the settings, the scene list
 * or the picked object follow. An id that the panel refuses stays unclaimed for later dispatch
 * stages, except the scene list's.
 */
#include "viewer_window/panel_actions/light_card_presses.h"

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

bool shadow_control(uint32_t id) {
    return (id >= lighting_ids::kCasting && id <= lighting_ids::kContactShadows) ||
           (id >= lighting_ids::kSoft && id <= lighting_ids::kGlowingLights);
}

// The picked object takes the override the card now shows. The textures
// are streamed again from the objects' limits at the next paint.
bool take_texture_override(ViewerState& s, HWND window) {
    const DisplayPanel& panel = s.display_panel;
    const int32_t p = panel_picked_object(s);
    // The caller has already set `claimed`, so this false still ends the dispatch, with no object
    // changed.
    if (p < 0 || size_t(p) >= s.objects.size()) return false;
    SceneObjectSource& o = s.objects[size_t(p)];
    o.texture_override = panel.texture_override_on;
    o.texture_max = panel.texture_largest_limit;
    o.texture_min = panel.texture_smallest_limit;
    // Committed after all three fields are written, so one step covers the whole override.
    commit_history_step(s);
    sync_outliner(s, window);
    invalidate_view(s, window);
    return true;
}

}  // namespace

bool light_card_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    claimed = false;
    DisplayPanel& panel = s.display_panel;
    if (shadow_control(id) || id == scene_ids::kSceneList) {
        // 0 means the panel did not take the press, 2 that the settings must be written too; any
        // other answer only repaints.
        const int32_t answer = panel.on_light_shadows_click(int32_t(id));
        if (answer == 0 && id == scene_ids::kSceneList) {
            claimed = true;
            return press_scene_tree(s, window);
        }
        if (answer == 0) return false;
        claimed = true;
        if (answer == 2) mark_settings_dirty(s.settings_write_pending, window);
        invalidate_view(s, window);
        return true;
    }
    // The panel must take the click first, because take_texture_override copies the switch and
    // both limits from it.
    if (!panel.on_textures_click(int32_t(id))) return false;
    claimed = true;
    return take_texture_override(s, window);
}

}  // namespace tarnwick::dopus
