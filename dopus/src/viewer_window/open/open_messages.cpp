#include "viewer_window/open/open_messages.h"

#include <memory>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/printer_list.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/settings/settings_adoption.h"
#include "tarnwick/viewer_records/settings/settings_records.h"
#include "viewer_window/control/script_files.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/live/settings_seed.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/printer_files.h"
#include "viewer_window/open/settings_destinations.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/state/guarded_text.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/small_texts.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

void free_seed(WPARAM, LPARAM lparam) { delete reinterpret_cast<SettingsSeed*>(lparam); }

// A seed that reaches a window without state (or the teardown drain) is
// freed through the table; installed before any window exists.
const bool g_seed_freer_installed = [] {
    set_payload_freer(VWM_SETTINGS_SEED, &free_seed);
    return true;
}();

void take_seed(ViewerState& s, HWND window, LPARAM lparam) {
    // Only the seed this process posted makes the window ready: a made-up
    // lParam from elsewhere is not in flight and is ignored.
    std::unique_ptr<SettingsSeed> seed = take_record<SettingsSeed>(VWM_SETTINGS_SEED, lparam);
    if (!seed) return;
    SettingsInRange adopted = settings_in_range(seed->settings);
    if (adopted.record_samples_replaced)
        TW_INFO("viewer: record_samples {} is not a band this build offers; recording at {} samples",
                adopted.stray_record_samples, record_band_samples[1]);
    s.settings = std::move(adopted.settings);
    apply_viewer_settings(s, window, seed->environment_position);
    // The panel has its starting values now: a card's reset returns to them
    // (the floor the settings show, not the one the panel was built with).
    s.display_panel.mark_defaults();
    // The window renders from its own copy of the panel's choices: the
    // adopted ones are in it before the first file opens (content shown
    // before the adoption keeps its own until the panel next changes).
    if (s.content_kind == ContentKind::nothing) adopt_panel_settings(s, window);
    // The rail's light-editing button shows the switch the settings hold.
    show_light_editing_on_rail(s.handles, s.settings, model_view_with_geometry(s), s.display_panel);
    // What the file holds now; a write asked for before the adoption is
    // made by the settings timer.
    s.settings_handed = s.settings;
    if (s.settings_write_pending) mark_settings_dirty(s.settings_write_pending, window);
    const ViewerSettings& v = s.settings;
    TW_INFO("viewer: settings env_id={} floor={} yaw={} ev={} capture={}x alpha={} shadow={} large={} accum={} "
            "accum_flags=0x{:x}",
            seed->environment_position >= 1 ? seed->environment_position : v.env_id, v.ground_on, v.env_yaw,
            v.exposure_ev, v.capture_scale, v.capture_transparent, v.capture_ground_shadow, v.capture_allow_large,
            v.look.accum.on, uint32_t(v.look.accum.flags));
    if (s.opening.ready) return;
    s.opening.ready = true;
    start_printer_read(window);
    run_parked_open(s, window);
}

LRESULT host_load(ViewerState& s, HWND window, LPARAM lparam) {
    std::wstring path;
    if (!read_guarded_wide_text(lparam, path) || path.empty()) {
        TW_WARN("viewer: a load message without a readable path was refused");
        return FALSE;
    }
    // A scene script goes to the script notebook beside what is shown; its
    // read reports its own failure when it lands.
    if (is_script_path(path)) return read_script_file_detached(s, window, path, false, 0, {}) ? TRUE : FALSE;
    const bool started = open_file(s, window, path.c_str(), OpenOptions{});
    TW_INFO("viewer: DVPLUGINMSG_LOADW {} -> {}", printable_path(path.c_str()), started ? "started" : "refused");
    InvalidateRect(window, nullptr, TRUE);
    return started ? TRUE : FALSE;
}

}  // namespace

bool handle_open_message(ViewerState& s, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result) {
    (void)wparam;
    switch (message) {
    case WM_CREATE:
        (void)g_seed_freer_installed;
        start_settings_seed(window);
        return false;
    case kHostLoadMessage:
        result = host_load(s, window, lparam);
        return true;
    case VWM_SETTINGS_SEED:
        take_seed(s, window, lparam);
        result = 0;
        return true;
    case VWM_PRINTERS:
        if (std::unique_ptr<PrinterList> list = take_record<PrinterList>(VWM_PRINTERS, lparam))
            adopt_printers(s, std::move(list->printers));
        result = 0;
        return true;
    case VWM_DECODED:
        adopt_decoded(s, window);
        result = 0;
        return true;
    case VWM_MERGE_ASKED:
        start_asked_merge(s.composition);
        result = 0;
        return true;
    case VWM_COMPOSED:
        composed_arrived(s, window);
        result = 0;
        return true;
    case VWM_SCENE_BOX:
    case VWM_RECOVERED_SCENE:
    case VWM_SAVED:
    case VWM_AUTOSAVED:
        handle_scene_message(s, window, message, wparam, lparam);
        result = 0;
        return true;
    default:
        return false;
    }
}

}  // namespace tarnwick::dopus
