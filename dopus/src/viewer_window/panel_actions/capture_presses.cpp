#include "viewer_window/panel_actions/capture_presses.h"

#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/panels/ids/presentation_ids.h"
#include "tarnwick/panels/ids/record_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/sprite_export_ids.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/capture/recordings.h"
#include "viewer_window/capture/sprite_sheets.h"
#include "viewer_window/open/shell_opens.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool capture_card_press(ViewerState& s, HWND window, uint32_t id, bool& claimed) {
    claimed = true;
    switch (id) {
    case capture_ids::kCopy:
    case capture_ids::kSavePng:
        return capture_panel_still(s.capture_job, s.captures, s.cannot_open_card, s.load_progress, s.display_panel,
                                   panel_still(s, window, int32_t(id - capture_ids::kCopy)));
    case presentation_ids::kRecordTurntable: return press_record(s, window, false);
    case record_ids::kRecord: return press_record(s, window, true);
    case sprite_export_ids::kExportSheet: return sprite_press(s, window);
    case capture_ids::kOpenFolder:
    case sprite_export_ids::kOpenFolder: return open_capture_folder(s, window, id);
    case scene_ids::kOpenFolder: return open_export_folder(window, id);
    case capture_ids::kTransparent:
    case capture_ids::kKeepGroundShadow:
    case capture_ids::kAllowLargeSizes: {
        // The capture card's three switches: the next capture and the
        // settings follow at once.
        DisplayPanel& p = s.display_panel;
        // The ground shadow is kept only over a transparent background: on
        // an opaque one there is nothing to keep it from, and the switch
        // stays as it is.
        if (id == capture_ids::kKeepGroundShadow && !p.transparent_background()) return false;
        if (id == capture_ids::kTransparent) p.set_transparent_background(!p.transparent_background());
        if (id == capture_ids::kKeepGroundShadow) p.set_keep_ground_shadow(!p.keep_ground_shadow());
        if (id == capture_ids::kAllowLargeSizes) p.set_allow_large_capture(!p.large_sizes_allowed());
        note_settings_change(s.settings, s.settings_write_pending, shown_viewer_settings(s), window);
        if (window) InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    case capture_ids::kWholeFrame:
    case capture_ids::kClearRegion:
        if (id == capture_ids::kWholeFrame)
            capture_whole_frame(region_pane(s), s.image_crop, s.captures, s.display_panel, s.image_panel);
        else
            clear_capture_region(s);
        if (window) InvalidateRect(window, nullptr, FALSE);
        return true;
    default: claimed = false; return false;
    }
}

}  // namespace tarnwick::dopus
