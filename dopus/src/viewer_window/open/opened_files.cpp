/*
 * Does the bookkeeping around an opened file: it hands the title to the host, enters the file in
 * the recent list with a thumbnail, keeps the export agent's notice current and measures the space
 * a load should fill. Recording a file reads the viewer state as it stands, so the content kind
 * and the shown picture or frame must already be set. One process-wide switch turns the recording
 * off. The thumbnail request lives in the window's frame records, where it is withdrawn or met.
 */
#include "viewer_window/open/opened_files.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/recent_files.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/live/agent_start.h"
#include "viewer_window/pane/pane_frames.h"
#include "viewer_window/pane/remembered_choices.h"
#include "viewer_window/state/viewer_state.h"
// Last: its `ui` namespace would hide the widgets' from the state's headers.
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {

namespace {

// Atomic, so it can be set and read from different threads without a lock; it belongs to the
// process, not to one window's state.
std::atomic<bool> g_no_history{false};

// A whole picture fitted into 256 x 256 and tone-mapped as the pane shows
// it, in the pane frames' byte order (B, G, R, A); empty when it does not
// render.
std::vector<uint8_t> picture_thumbnail(const ViewerState& s, uint32_t& width, uint32_t& height) {
    Image whole;
    whole.width = s.shown_image.width;
    whole.height = s.shown_image.height;
    whole.pixels = s.shown_image.samples;
    // A negative format is raised to 0 first; cast directly, -1 would become 4294967295.
    whole.transfer = uint32_t(std::max(s.shown_image.format, 0));
    whole.two_channel = s.shown_image.flags;
    const Image small = downscale_to_fit(whole, 256, 256);
    ExposureState tone;
    tone.ev = s.image_fit.ev;
    tone.tonemap_op = s.image_fit.mode;
    tone.gamma = s.image_fit.gamma;
    std::vector<uint8_t> pixels = render_full_view(small, tone);
    // The product is widened to size_t before multiplying. On a mismatch the caller's width and
    // height stay unwritten, so they count only when the result is not empty.
    if (pixels.size() != size_t(small.width) * small.height * 4) return {};
    width = small.width;
    height = small.height;
    return pixels;
}

}  // namespace

void hand_title_to_host(HWND window, const std::wstring& path, bool demo) {
    if (ui::Host* host = ui::current_host()) host->set_title(window, path.c_str(), demo);
}

const char* const kAgentMissingNotice =
    "Saving is unavailable: the Tarnwick export agent is not running. Open Tarnwick \xE2\x86\x92 Configure to switch "
    "it on.";

// The notice text doubles as its own marker: each of the three places is cleared only while it
// still holds exactly this text, so other notices survive the agent's return. With a host that
// writes its own files nothing is touched or repainted.
void refresh_agent_notice(std::string& pane_message, std::string& panel_notice, DisplayPanel& panel, HWND window) {
    if (ui::current_host()->writes_own_files()) return;
    const std::u16string shown = utf8_to_utf16(kAgentMissingNotice);
    if (!export_agent_running()) {
        pane_message = panel_notice = kAgentMissingNotice;
        panel.show_notice(shown);
    } else {
        if (pane_message == kAgentMissingNotice) pane_message.clear();
        if (panel_notice == kAgentMissingNotice) panel_notice.clear();
        if (panel.notice_text == shown) panel.show_notice(u"");
    }
    // The null check matters: InvalidateRect with a null window repaints every window on the
    // desktop.
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void set_no_history(bool on) { g_no_history.store(on); }
bool no_history() { return g_no_history.load(); }

void note_opened_file(ViewerState& s, const std::wstring& path) {
    PaneFrameRecords& frames = s.frame_records;
    if (path.empty()) return;
    const bool picture = s.content_kind == ContentKind::picture;
    if (!picture && s.content_kind != ContentKind::model) return;
    const std::optional<RecentKind> kind = recent_kind(picture, path);
    // With history off the function ends here, before the list or a thumbnail is touched.
    if (!kind || no_history()) return;
    (void)note_recent(path, *kind);

    want_first_frame_thumbnail(frames, path);
    PaneFrameRecords& r = frames;
    if (has_history_thumbnail(path)) r.thumbnail_wanted = false;
    if (picture && !swatch_path_for(narrow(path)).empty()) r.thumbnail_wanted = false;
    if (r.thumbnail_wanted) {
        // A preview or incomplete picture is passed over, which leaves the request standing.
        if (picture && s.shown_image.complete() && !s.shown_image.preview) {
            uint32_t w = 0, h = 0;
            const std::vector<uint8_t> pixels = picture_thumbnail(s, w, h);
            if (!pixels.empty()) keep_first_frame_thumbnail(frames, pixels, w, h);
        } else if (!picture && s.shown_frame && s.frame_width > 0 && s.frame_height > 0) {
            // The decode's own first frame is the pane's first presented one.
            keep_first_frame_thumbnail(frames, *s.shown_frame, uint32_t(s.frame_width),
                                       uint32_t(s.frame_height));
        }
    }
    prune_history_thumbnails(read_recent());
    forget_recent_card(s.display_panel, s.file_records);
}

LoadSizeHint load_size_hint(HWND window) {
    LoadSizeHint hint;
    // The pane, not the client area: a shown dock takes its side of the
    // window.
    pane_size(window, hint.width, hint.height);
    // One zero side discards both, so a pane size is never mixed with a monitor size.
    if (hint.width == 0 || hint.height == 0) {
        hint.width = hint.height = 0;
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST) : nullptr;
        if (monitor && GetMonitorInfoW(monitor, &info)) {
            // Taken as a difference because monitor coordinates can be negative: left -1920 and
            // right 0 give 1920.
            hint.width = uint32_t(std::max<LONG>(info.rcMonitor.right - info.rcMonitor.left, 0));
            hint.height = uint32_t(std::max<LONG>(info.rcMonitor.bottom - info.rcMonitor.top, 0));
        }
    }
    // The longer edge decides: a 1280 x 720 pane passes 1280, and with neither pane nor monitor it
    // passes 0.
    hint.side = request_capacity(std::max(hint.width, hint.height), 2048);
    return hint;
}

}  // namespace tarnwick::dopus
