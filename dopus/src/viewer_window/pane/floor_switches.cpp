/*
 * Both toggles derive the pair of new states from the panel and pass it to show_floor_and_grid,
 * which updates the panel before the window adopts its settings.
 */
#include "viewer_window/pane/floor_switches.h"

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void show_floor_and_grid(ViewerState& s, HWND window, bool floor, bool grid) {
    DisplayPanel& p = s.display_panel;
    p.set_floor_shown(floor);
    if (p.look.floor.grid != grid) {
        // Copied whole so the look's other fields survive.
        LookSettings look = p.look;
        look.floor.grid = grid;
        p.set_look(look);
    }
    p.set_grid_shown(grid);
    adopt_panel_settings(s, window);
    mark_settings_dirty(s.settings_write_pending, window);
}

void toggle_floor(ViewerState& s, HWND window) {
    if (s.content_kind != ContentKind::model) return;
    const DisplayPanel& p = s.display_panel;
    const bool floor = !p.floor.on;
    // Linked, floor on and grid off become both off, since the grid copies the new floor state.
    const bool grid = p.floor.floor_and_grid ? floor : p.look.floor.grid;
    show_floor_and_grid(s, window, floor, grid);
}

void toggle_grid(ViewerState& s, HWND window) {
    if (s.content_kind != ContentKind::model) return;
    const DisplayPanel& p = s.display_panel;
    const bool grid = !p.look.floor.grid;
    // Here the grid leads: linked, grid off and floor on become both on.
    const bool floor = p.floor.floor_and_grid ? grid : p.floor.on;
    show_floor_and_grid(s, window, floor, grid);
}

}  // namespace tarnwick::dopus
