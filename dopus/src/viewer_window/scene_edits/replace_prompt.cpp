/*
 * Opens a file over the shown scene and asks first when edits would be lost. press_recent_entry
 * checks the pressed row and its file, then sends a picture to open_list_entry and a scene either
 * to the question or straight to open_waiting_file. While the question is up, the path waits in
 * PanelConfirm. Both ways of opening use the same replace_options.
 */
#include "viewer_window/scene_edits/replace_prompt.h"

#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/file_io.h"
#include "viewer_window/cards/recent_card.h"
#include "viewer_window/cards/setup_prompts.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

// Opening over the scene: the previous picture's channel mapping is not
// kept; the file being left is saved, the new one noted and its zoom sent.
OpenOptions replace_options() {
    OpenOptions options;
    options.options[Open_Keep_Mapping] = false;
    options.options[Open_Save_Leaving] = true;
    options.options[Open_Remember_Recent] = true;
    options.options[Open_Report_Zoom] = true;
    return options;
}

bool file_exists(const std::wstring& path) {
    // A directory of that name does not count as a file.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A model pane whose scene an open would replace with edits lost.
bool replacing_loses_work(const ViewerState& s) { return s.content_kind == ContentKind::model && scene_holds_work(s); }

}  // namespace

bool scene_kept_for_recent(const ViewerState& s) {
    const AutosaveClock& clock = s.scene_files.autosave;
    // All three must hold: an autosave has been made, nothing is marked changed, and no autosave
    // is still running. Otherwise the question must not say that the scene is kept.
    return clock.last_autosave_ms != 0 && !clock.dirty && !s.scene_files.autosave_running;
}

std::u16string replace_scene_question(const ViewerState& s) {
    return replace_scene_body(s.scene.nodes.size(), scene_kept_for_recent(s));
}

void ask_replace_scene(PanelConfirm& c, DisplayPanel& panel, HWND window, std::u16string_view question,
                       std::wstring path, bool from_recent) {
    // Clearing comes before the path is stored, so that it cannot touch the question being set up.
    c.clear_others();
    c.open_path = std::move(path);
    c.open_from_recent = from_recent;
    panel.ask_replace_scene(question);
    InvalidateRect(window, nullptr, FALSE);
}

void open_waiting_file(ViewerState& s, HWND window, const std::wstring& path) {
    if (path.empty()) return;
    s.display_panel.popup.close();
    // A failed open is only logged; the popup is already closed and the pane is redrawn either
    // way.
    if (!open_file(s, window, path.c_str(), replace_options()))
        TW_INFO("viewer: {} could not be opened over the scene", printable_path(path.c_str()));
    InvalidateRect(window, nullptr, TRUE);
}

void open_list_entry(ViewerState& s, HWND window, const std::wstring& name_or_path) {
    const std::string wanted = narrow(name_or_path);
    const std::vector<std::string>& gallery = s.libraries.environments;
    for (size_t i = 0; i < gallery.size(); ++i) {
        // An empty name matches no gallery entry and goes on to open_file below.
        if (wanted.empty() || gallery[i] != wanted) continue;
        // Environment indices count from 1 here, so the first gallery name selects 1.
        s.libraries.environment_index = int32_t(i + 1);
        s.display_panel.select_environment(int32_t(i + 1));
        on_panel_edit(s, window);
        send_host_status(s, window);
        InvalidateRect(window, nullptr, TRUE);
        return;
    }
    // A name the gallery does not hold is taken as a path.
    s.display_panel.popup.close();
    (void)open_file(s, window, name_or_path.c_str(), replace_options());
    InvalidateRect(window, nullptr, TRUE);
}

bool press_recent_entry(ViewerState& s, HWND window, int32_t row) {
    const std::vector<RecentCardItem>& items = s.file_records.recent_card;
    if (row < 0 || size_t(row) >= items.size()) return false;
    // The row is copied, so its path stays valid if the list is rebuilt while the file opens.
    const RecentCardItem item = items[size_t(row)];
    // The file may have gone since the list was built. The list is then refreshed, and the press
    // still counts as handled.
    if (!file_exists(item.path)) {
        refresh_recent_card(s.file_records, s.display_panel);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    // Pictures are opened without the question, so this test must stay ahead of the one for
    // unsaved work.
    if (item.is_picture) {
        open_list_entry(s, window, item.path);
        return true;
    }
    if (replacing_loses_work(s)) {
        ask_replace_scene(s.confirm, s.display_panel, window, replace_scene_question(s), item.path, true);
        return true;
    }
    open_waiting_file(s, window, item.path);
    return true;
}

}  // namespace tarnwick::dopus
