#include "viewer_window/panel_actions/card_row_presses.h"

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/viewer/backdrop_library.h"
#include "tarnwick/viewer/env_library.h"
#include "tarnwick/viewer/gobo_library.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/settings_changes.h"
#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/open/shell_opens.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/sending/quillmor_send.h"
#include "viewer_window/state/viewer_state.h"
// After the window's headers: the host's names live in a namespace `ui` of
// their own, which would hide the toolkit's from those headers.
#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {

namespace {

// The user's folder opens off the window's thread: the shell can take its
// time, and a folder that did not open is worded for the press's id.
void open_folder_for(HWND window, uint32_t id, bool (*open)()) { run_folder_job(window, id, [open] { return open(); }); }

bool add_pictures_press(ViewerState& s, HWND window, uint32_t id) {
    DisplayPanel& panel = s.display_panel;
    switch (id) {
    case environment_ids::kAddHdris:
        panel.set_environment_note(kEnvironmentAddNote);
        open_folder_for(window, id, &open_user_environments_folder);
        break;
    case environment_ids::kAddBackdropImages:
        panel.set_backdrop_note(kBackdropAddNote);
        open_folder_for(window, id, &open_user_backdrops_folder);
        request_backdrops(s.libraries, s.hwnd);
        mark_settings_dirty(s.settings_write_pending, window);
        break;
    case lighting_ids::kAddGoboImages:
        open_folder_for(window, id, &open_user_gobos_folder);
        // A gobo list that arrives replaces the card's note: the note waits
        // to be put back after it.
        panel.set_gobo_note(kGoboAddNote);
        s.libraries.pending_notice = kGoboAddNote;
        request_gobos(s.libraries, s.hwnd);
        mark_settings_dirty(s.settings_write_pending, window);
        break;
    default:
        panel.set_floor_note(kFloorAddNote);
        open_folder_for(window, id, &open_users_floors_folder);
        request_library_rescan(s.libraries, s.hwnd);
        mark_settings_dirty(s.settings_write_pending, window);
        break;
    }
    invalidate_view(s, window);
    return true;
}

}  // namespace

bool card_row_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    claimed = true;
    switch (id) {
    case environment_ids::kAddHdris: case environment_ids::kAddBackdropImages: case lighting_ids::kAddGoboImages:
    case floor_ids::kAddFloor:
        return add_pictures_press(s, window, id);
    case floor_ids::kScale: case floor_ids::kPanX: case floor_ids::kPanY: case floor_ids::kRotation:
        // The floor's scale, pans and rotation (with its height) as the
        // card holds them now.
        adopt_panel_settings(s, window);
        mark_settings_dirty(s.settings_write_pending, window);
        return true;
    case scene_ids::kGroup:
        group_picked_objects(s, window);
        return true;
    case capture_ids::kCard:
        // The send rows in the card show only while the app runs.
        request_quillmor_session(s.send, window);
        s.display_panel.toggle_popup(int32_t(id), GetTickCount64());
        invalidate_view(s, window);
        return true;
    case capture_ids::kSendToQuillmor:
        start_quillmor_send(s, window,
                            [](ViewerState& st) {
                                give_script_ids(st.content_kind, st.objects, st.composition);
                                return window_scene_script(st);
                            });
        return true;
    case toolbar_ids::kStopTakingCommands:
        post_viewer_settings_change([](ViewerSettings& v) { v.take_commands = 0; });
        // The hub follows the settings: it stops serving and the windows
        // drop their mark.
        ui::run_active_viewer_hook();
        return true;
    default: break;
    }
    if (choose_send_part(s, s.send, s.display_panel, id)) {
        invalidate_view(s, window);
        return true;
    }
    claimed = false;
    return false;
}

}  // namespace tarnwick::dopus
