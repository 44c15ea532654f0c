#include "viewer_window/cards/thumbnail_card.h"

#include "tarnwick/panels/cards/thumbnail_stamp.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/print_ids.h"
#include "viewer_window/state/viewer_state.h"
// After the toolkit's headers: the host's header opens a namespace of the
// same name as the toolkit's.
#include "tarnwick/viewer/host.h"
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {

namespace {

bool is_stamp_control(uint32_t id) {
    return id == uint32_t(kStampToggleId) || id == uint32_t(kStampRefreshId) ||
           stamp_background_of_id(int32_t(id)) >= 0;
}

}  // namespace

void refresh_thumbnail_card(DisplayPanel& panel, const std::u16string& note) {
    ui::ThumbnailCardState host_state;
    ui::Host* host = ui::current_host();
    const bool offered = host && host->thumbnail_card_state(host_state);
    StampSettingsState shown;
    shown.size_in_mm = host_state.stamp_on;
    shown.background = host_state.choice < 0 ? 0u : uint32_t(host_state.choice);
    shown.agent_available = offered && host_state.agent_ready;
    shown.note = note.empty() ? std::u16string(host_state.status.begin(), host_state.status.end()) : note;
    panel.set_stamp_settings(shown);
    panel.set_enabled(print_ids::kThumbnailsCard, offered);
}

bool thumbnail_card_press(DisplayPanel& panel, HWND window, uint32_t id, bool& claimed) {
    claimed = false;
    if (id == uint32_t(print_ids::kThumbnailsCard)) {
        // The agent may have started or stopped since the card was shown.
        refresh_thumbnail_card(panel);
        return false;
    }
    if (!is_stamp_control(id)) return false;
    claimed = true;
    // Only the control's id goes to the host: the agent is asked for the
    // open folders with the settings' key, never with a path from the panel.
    std::wstring message;
    ui::Host* host = ui::current_host();
    const bool handled = host && host->apply_thumbnail_control(int32_t(id), message);
    refresh_thumbnail_card(panel, std::u16string(message.begin(), message.end()));
    if (window) InvalidateRect(window, nullptr, FALSE);
    return handled;
}

}  // namespace tarnwick::dopus
