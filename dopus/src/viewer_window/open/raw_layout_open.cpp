/*
 * Puts a layout form on the card for a file that could not be opened, a headerless grid or an
 * octree of unknown node type, passes pointer and keyboard input to it, and opens the file again
 * with the layout entered. Showing the form leaves the path in RawVolumeFields, and opening takes
 * it from there, so one of the show functions has to run first. A press sets form_pressed, without
 * which drag and release do nothing. The card's form_kind is 0 while there is no form and
 * otherwise decides which kind of layout is stored.
 */
#include "viewer_window/open/raw_layout_open.h"

#include <filesystem>

#include "tarnwick/base/files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/grid_plans.h"
#include "tarnwick/viewer/layouts.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/key_rules.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

// Neither `raw` nor the card is touched before the plan says the file is a grid, so a false return
// leaves both as they were.
bool show_raw_layout_form(RawVolumeFields& raw, PaneStatusCard& card, const std::wstring& path, uint64_t file_bytes) {
    const RawGridPlan plan = plan_raw_grid_of_size(path.c_str(), file_bytes);
    if (!plan.is_raw) return false;
    raw.path = path;
    card.show_raw_form(plan.layout.value_or(plan.suggestion), plan.suggestion, file_bytes);
    return true;
}

bool show_node_layout_form(RawVolumeFields& raw, PaneStatusCard& card, const std::wstring& path,
                           uint64_t file_bytes) {
    Result<std::vector<uint8_t>> head = read_file(std::filesystem::path(path), 4096);
    if (!head.ok()) return false;
    OctomapHeader header = scan_octomap_header(*head);
    if (!header.recognised || is_known_octree_type(header.tree_type)) return false;
    // The header was read from the first bytes alone: the node data runs
    // to the end of the whole file.
    const uint64_t data_start = head->size() - header.data_bytes;
    // With a head of 4,096 bytes of which 3,996 are node data, the data starts at byte 100, and a
    // file of 10,000 bytes holds 9,900 bytes of it. A file_bytes below the start gives 0, since
    // the unsigned difference would wrap.
    header.data_bytes = file_bytes >= data_start ? file_bytes - data_start : 0;
    // Guessed only after data_bytes covers the whole file, because the guess is made from the
    // header.
    const OctreeNodeLayout guess = guess_octree_node_layout(header);
    raw.path = path;
    card.show_node_form(remembered_octree_node_layout(path).value_or(guess), guess, header);
    return true;
}

bool press_raw_layout_form(ViewerState& s, HWND window, int32_t x, int32_t y) {
    PaneStatusCard& card = s.cannot_open_card;
    if (card.form_kind == 0 || !card.full_shown || !card.shown_rect().contains(x, y)) return false;
    // The press is held until its release, so that a slider pressed here
    // follows the pointer.
    s.raw_volume.form_pressed = true;
    // The capture brings moves and the release here even when the pointer has left the window.
    SetCapture(window);
    const int32_t id = card.press(x, y);
    if (id == raw_form_ids::kReset) {
        card.reset_form();
        card.update_form();
    } else if (id == raw_form_ids::kOpen) {
        open_with_raw_layout(s, window);
    }
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool drag_raw_layout_form(const RawVolumeFields& raw, PaneStatusCard& card, HWND window, int32_t x, int32_t y) {
    if (!raw.form_pressed) return false;
    if (card.mouse_move(x, y)) {
        card.update_form();
        InvalidateRect(window, nullptr, FALSE);
    }
    return true;
}

bool release_raw_layout_form(RawVolumeFields& raw, PaneStatusCard& card, HWND window, int32_t x, int32_t y) {
    if (!raw.form_pressed) return false;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: a handler of it then
    // finds no press held.
    raw.form_pressed = false;
    card.release(x, y);
    // Open runs on the press, so the form may be gone by the time the button comes up.
    if (card.form_kind != 0) card.update_form();
    if (GetCapture() == window) ReleaseCapture();
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool raw_layout_form_key(ViewerState& s, HWND window, UINT vk, bool ctrl, bool shift) {
    PaneStatusCard& card = s.cannot_open_card;
    if (card.form_kind == 0 || !card.full_shown) return false;
    ui::WidgetRoot& root = card.full_root;
    // While a value box shows its caret, Enter and Escape skip their branches below and go to the
    // box as ordinary keys.
    const bool caret = root.focused_shows_caret();
    bool changed = false;
    if (vk == VK_TAB) {
        changed = root.focus_next(shift);
    } else if (vk == VK_RETURN && !caret) {
        open_with_raw_layout(s, window);
        changed = true;
    } else if (vk == VK_ESCAPE && !caret) {
        // Escape with nothing focused is left to the pane.
        if (root.focused_id == 0) return false;
        changed = root.set_focus(0);
    } else {
        const int32_t kind = panel_key_kind(vk, ctrl, shift);
        if (kind < 0 || root.focused_id == 0) return false;
        changed = root.key(ui::Key(kind), key_modifiers(ctrl, shift));
    }
    if (card.form_kind != 0) card.update_form();
    if (changed) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool raw_layout_form_character(PaneStatusCard& card, HWND window, wchar_t code) {
    if (card.form_kind == 0 || !card.full_shown || card.full_root.focused_id == 0) return false;
    if (card.full_root.on_char(char16_t(code))) {
        card.update_form();
        InvalidateRect(window, nullptr, FALSE);
    }
    return true;
}

bool open_with_raw_layout(ViewerState& s, HWND window) {
    PaneStatusCard& card = s.cannot_open_card;
    if (card.form_kind == 0 || !card.form_fits() || s.raw_volume.path.empty()) return false;
    // The store keeps the layout in the process first, so the open below
    // finds it even when the file could not be rewritten.
    const bool saved = card.form_kind == 1 ? save_raw_layout(s.raw_volume.path, card.read_raw_layout())
                                           : save_octree_node_layout(s.raw_volume.path, card.read_node_layout());
    if (!saved)
        TW_WARN("viewer: the layout for {} is kept for this session only", printable_path(s.raw_volume.path.c_str()));
    card.full_root.set_focus(0);
    // Copied because open_file gets the whole state and may change raw_volume.path while it still
    // reads the name.
    const std::wstring path = s.raw_volume.path;
    const bool opened = open_file(s, window, path.c_str(), OpenOptions{});
    InvalidateRect(window, nullptr, FALSE);
    return opened;
}

}  // namespace tarnwick::dopus
