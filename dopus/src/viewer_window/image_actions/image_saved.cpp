/*
 * Settles a finished region save on the UI thread. The handler takes ownership of the posted
 * record first, then checks that it belongs to the picture still shown, and only then writes to
 * the region card, the last output folder or the host. The freer installed at start-up covers
 * records that never reach the handler.
 */
#include "viewer_window/image_actions/image_saved.h"

#include <filesystem>
#include <utility>

#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/region_frame.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
// Last: it opens a dopus::ui namespace that would hide tarnwick::ui above.
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {

namespace {

void free_image_saved(WPARAM, LPARAM lparam) { delete reinterpret_cast<ImageSaved*>(lparam); }

// Runs during static initialisation; the bool only gives the lambda something to initialise.
const bool g_image_saved_freer_installed = [] {
    set_payload_freer(VWM_IMAGE_SAVED, &free_image_saved);
    return true;
}();

// wchar_t holds 16-bit units on Windows, so copying unit by unit keeps surrogate pairs whole.
std::u16string to_u16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

// The host's answer to the PNG; empty without a host.
std::wstring deliver_to_host(const ImageSaved& record) {
    std::wstring message;
    if (ui::Host* host = ui::current_host())
        host->deliver_artefact(record.region ? wire::ArtefactKind::Region : wire::ArtefactKind::Still,
                               wire::ArtefactFormat::Png, record.bytes, record.base, message);
    return message;
}

}  // namespace

void image_saved_landed(ViewerState& s, HWND window, LPARAM lparam) {
    image::ImagePanel& panel = s.image_panel;
    CaptureActivity& captures = s.captures;
    DisplayPanel& display = s.display_panel;
    (void)g_image_saved_freer_installed;
    // The unique_ptr frees the record on each return below.
    const std::unique_ptr<ImageSaved> record = take_record<ImageSaved>(VWM_IMAGE_SAVED, lparam);
    if (!record) return;
    // The job may finish after another file was opened: a save from a.png landing while b.png is
    // shown must not put its note on b.png.
    if (s.content_kind != ContentKind::picture || record->source != s.file_path) {
        // A picture no longer shown still reaches the host it was saved for.
        if (!record->bytes.empty() && record->path.empty()) deliver_to_host(*record);
        return;
    }
    // The order decides: a failure note wins over bytes, and bytes win over a path. A record with
    // none of them only causes the repaint.
    if (record->note) {
        panel.set_region_note(to_u16(record->note));
    } else if (!record->bytes.empty()) {
        panel.set_region_note(to_u16(deliver_to_host(*record)));
    } else if (!record->path.empty()) {
        const std::filesystem::path written(record->path);
        captures.last_capture_folder = written.parent_path().wstring();
        display.show_open_folder_buttons(true);
        panel.set_region_note(u"Saved " + written.filename().u16string() + u"  " +
                              tarnwick::ui::format_pixel_size(record->width, record->height));
        // Toggled only while a different card is open; toggling the region card itself could close
        // it.
        const int32_t open = panel.popup.open_id;
        if (open != 0 && open != image::image_ids::kRegionCard)
            panel.toggle_popup(image::image_ids::kRegionCard, GetTickCount64());
    }
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
