#include "viewer_window/keys/keyboard.h"

#include "tarnwick/base/log.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/widget.h"
#include "viewer_window/fullscreen/full_screen.h"
#include "viewer_window/history/history.h"
#include "viewer_window/image_actions/image_actions.h"
#include "viewer_window/open/raw_layout_open.h"
#include "viewer_window/pane/floor_switches.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/pane/pivot_hover.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/scene_edits/remove_objects.h"
#include "viewer_window/state/key_rules.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {
namespace {

constexpr int32_t kJointDrag = 10;

bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The widget root of the display panel that holds the keyboard focus (the
// notebook's, a dock's or the open card's, in the panel's order), when one
// of its controls is focused.
ui::WidgetRoot* focused_panel_root(DisplayPanel& panel) {
    ui::WidgetRoot* root = panel.key_root();
    if (!root || root->focused_id == 0) return nullptr;
    return root;
}

bool text_field_focused(DisplayPanel& panel) {
    ui::WidgetRoot* root = focused_panel_root(panel);
    return root && root->focused_shows_caret();
}

// Escape's chain before the pane kinds: a capture in the slot is told to
// stop, full screen ends, the panel's find mode is cleared.
bool escape_first(ViewerState& s, HWND window) {
    if (s.capture_job.state) {
        s.capture_job.cancel();
        return true;
    }
    if (s.full_screen_window) {
        toggle_full_screen(full_screen_place(s), s.display_panel,
                           window);
        return true;
    }
    if (s.display_panel.find_active) {
        s.display_panel.find_active = false;
        s.display_panel.find_text.clear();
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    return false;
}

// A region being chosen or shown (the crop rectangle) is cleared.
bool clear_region(ImageCrop& crop, int32_t& pane_drag, HWND window) {
    if (!crop.on && pane_drag != Drag_Region) return false;
    if (pane_drag == Drag_Region) {
        pane_drag = Drag_None;
        if (GetCapture() == window) ReleaseCapture();
    }
    crop = ImageCrop{};
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

// In walk mode the walking keys only keep the frame loop running (the walk
// step reads them), Space jumps and Escape leaves the walk.
bool walk_key(ViewerState& s, HWND window, UINT vk) {
    if (!s.pad_walk.walk_on) return false;
    switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case 'A': case 'C': case 'D': case 'S': case 'W':
        start_frame_loop(s.frame_loop, s.pane_frame, window);
        return true;
    case VK_ESCAPE:
        set_walk_mode(s, window, false, true);
        return true;
    case VK_SPACE:
        walk_jump(s.walk_ground.get(), s.frame_loop, s.pane_frame, window);
        return true;
    default: return false;
    }
}

// With a panel popup open, the move keys step the open Animation popup's
// clip list, else the open Environment popup's list, and the tile they land
// on is taken as a press on it takes it (the clip selected and the document
// saved; the environment chosen, the status sent and the settings kept).
// The key is used even when neither list takes the move.
bool popup_list_move(ViewerState& s, HWND window, UINT vk) {
    DisplayPanel& panel = s.display_panel;
    if (panel.open_card == 0 && panel.popup.open_id == 0) return false;
    const int32_t move = vk == VK_LEFT    ? ui::Grid::Previous
                         : vk == VK_RIGHT ? ui::Grid::Next
                         : vk == VK_UP    ? ui::Grid::Up
                         : vk == VK_DOWN  ? ui::Grid::Down
                         : vk == VK_HOME  ? ui::Grid::First
                                          : ui::Grid::Last;
    int32_t tile = 0;
    if (panel.move_clip_selection(move))
        tile = panel.tc.clip_grid->selected_id;
    else if (panel.move_environment_selection(move))
        tile = panel.lc.environment_grid->selected_id;
    if (tile != 0) apply_panel_action(s, window, tile);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool model_pane_key(ViewerState& s, HWND window, UINT vk) {
    if (walk_key(s, window, vk)) return true;
    switch (vk) {
    case VK_HOME: case VK_END: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
        return popup_list_move(s, window, vk);
    case 'H':
        // The Environment card opens as a popup, or closes.
        s.display_panel.toggle_popup(environment_ids::kCard, GetTickCount64());
        InvalidateRect(window, nullptr, TRUE);
        return true;
    case 'F':
        // Over the graph, the graph fits itself to the selected keys.
        if (s.display_panel.fit_graph_at_pointer()) {
            InvalidateRect(window, nullptr, FALSE);
            return true;
        }
        // The floor on or off, through the floor card's switches (the grid
        // follows while the card keeps floor and grid together).
        toggle_floor(s, window);
        send_host_status(s, window);
        InvalidateRect(window, nullptr, TRUE);
        return true;
    case VK_ESCAPE:
        if (clear_region(s.image_crop, s.pane_drag, window)) return true;
        if (s.armed_tool != -1) {
            s.armed_tool = -1;
            InvalidateRect(window, nullptr, FALSE);
            return true;
        }
        if (s.armed_light != -1) {
            arm_light_placement(s.armed_light, s.display_panel, window, -1);
            return true;
        }
        // While a skeleton is fitted, Escape asks how the fit ends ("Done"
        // or "Discard changes") rather than leaving it.
        if (fitting_skeleton(s)) {
            s.display_panel.open_popup(rig_ids::kFittingCard, GetTickCount64());
            InvalidateRect(window, nullptr, FALSE);
            return true;
        }
        if (s.follow_pick != -1) {
            s.follow_pick = -1;
            show_scene_notice(s.panel_notice, s.display_panel, window, "");
            InvalidateRect(window, nullptr, FALSE);
            return true;
        }
        if (s.display_panel.popup.open_id != 0 || s.pointer.pivot_hover.shown) {
            clear_hover_marker(s.pointer.pivot_hover, window);
            s.display_panel.close_popup();
            send_host_status(s, window);
            InvalidateRect(window, nullptr, FALSE);
            return true;
        }
        return false;
    case 'C':
        set_free_camera(s, window, !free_camera_on(s));
        send_host_status(s, window);
        return true;
    case '0':
        reset_model_view(s, window);
        return true;
    default: return false;
    }
}

// The image pane's keys change the crop, the drag, the image panel and the
// fit of the window.
bool image_pane_key(ImageCrop& crop, int32_t& pane_drag, image::ImagePanel& panel, ImageFit& fit, HWND window,
                    UINT vk) {
    int32_t channel = -1;
    switch (vk) {
    case VK_ESCAPE:
        if (clear_region(crop, pane_drag, window)) return true;
        if (!panel.popup_shown()) return false;
        panel.close_popup();
        break;
    case 'R': channel = 1; break;
    case 'G': channel = 2; break;
    case 'B': channel = 3; break;
    case 'A': channel = 4; break;
    case 'L': channel = 5; break;
    case 'T':
        fit.mode = next_tonemap_op(fit.mode);
        panel.tone_operator = fit.mode;
        break;
    default: return false;
    }
    if (channel >= 0) {
        // The shown channel's own key goes back to all channels.
        fit.channel = toggle_channel_view(fit.channel, channel);
        panel.channel = fit.channel;
    }
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool key_down(ViewerState& s, HWND window, WPARAM wparam, LPARAM lparam) {
    const UINT vk = UINT(wparam);
    if (swallow_handled_key(s, s.handled_key_pending, wparam, lparam, GetTickCount())) return true;
    if (raw_layout_form_key(s, window, vk, held(VK_CONTROL), held(VK_SHIFT))) return true;
    if (image_panel_key(s, window, {vk, held(VK_CONTROL), held(VK_SHIFT)})) {
        sync_caret_timer(hosted_panel(s), s.display_panel, s.image_panel, s.caret_timer_on, s.caret_input_ms, window);
        return true;
    }
    if (panel_key(s, window, vk) != panel_key_unused) return true;
    if (handle_history_keys(s, window, vk, held(VK_CONTROL), held(VK_SHIFT))) return true;
    if (handle_clipboard_keys(s, window, vk)) return true;
    if (delete_key(s, window, vk)) return true;
    return pane_key(s, window, vk);
}

bool character(ViewerState& s, HWND window, wchar_t code) {
    if (s.handled_chars >= 1 && within_key_window(GetTickCount(), s.handled_chars_tick)) {
        --s.handled_chars;
        return true;
    }
    if (!s.direct_char_logged) {
        s.direct_char_logged = true;
        TW_INFO("viewer: WM_CHAR arriving directly from the host's pump");
    }
    if (raw_layout_form_character(s.cannot_open_card, window, code)) return true;
    if (image_panel_character(s, window, code)) {
        sync_caret_timer(hosted_panel(s), s.display_panel, s.image_panel, s.caret_timer_on, s.caret_input_ms, window);
        return true;
    }
    return panel_character(s, window, code);
}

// Feeds the panel the characters TranslateMessage made of the host's key;
// false when the key gave neither a character nor a dead key.
bool type_host_key(ViewerState& s, HWND window, const MSG& message) {
    MSG pending{};
    if (PeekMessageW(&pending, window, WM_CHAR, WM_CHAR, PM_NOREMOVE)) return true;
    MSG copy = message;
    TranslateMessage(&copy);
    int32_t fed = 0;
    while (PeekMessageW(&pending, window, WM_CHAR, WM_CHAR, PM_REMOVE)) {
        panel_character(s, window, wchar_t(pending.wParam));
        ++fed;
    }
    bool dead = false;
    while (PeekMessageW(&pending, window, WM_DEADCHAR, WM_DEADCHAR, PM_REMOVE)) dead = true;
    if (fed > 0) {
        s.handled_chars = fed;
        s.handled_chars_tick = GetTickCount();
    }
    return fed > 0 || dead;
}

bool host_key(ViewerState& s, HWND window, const MSG& message) {
    const UINT vk = UINT(message.wParam);
    if (held(VK_MENU)) return false;
    const bool ctrl = held(VK_CONTROL), shift = held(VK_SHIFT);
    if (!text_field_focused(s.display_panel)) {
        if (handle_history_keys(s, window, vk, ctrl, shift) || handle_clipboard_keys(s, window, vk) ||
            delete_key(s, window, vk))
            return true;
    }
    if (ctrl || shift) return false;
    if (vk == VK_PROCESSKEY) return false;
    switch (panel_key(s, window, vk)) {
    case panel_key_used: return true;
    case panel_key_as_character: return type_host_key(s, window, message);
    default: break;
    }
    return pane_key(s, window, vk);
}

}  // namespace

bool swallow_handled_key(const ViewerState& s, bool& pending, WPARAM wparam, LPARAM lparam, DWORD now) {
    if (!pending || s.handled_key_wparam != uint64_t(wparam) ||
        s.handled_key_lparam != uint64_t(lparam) || !within_key_window(now, s.handled_key_tick))
        return false;
    pending = false;
    return true;
}

int32_t panel_key(ViewerState& s, HWND window, UINT vk) {
    ui::WidgetRoot* root = focused_panel_root(s.display_panel);
    if (!root) return panel_key_unused;
    const bool ctrl = held(VK_CONTROL), shift = held(VK_SHIFT);
    if (vk == VK_TAB) {
        if (root->focus_next(shift)) InvalidateRect(window, nullptr, FALSE);
        return panel_key_used;
    }
    const int32_t kind = panel_key_kind(vk, ctrl, shift);
    if (kind < 0) return is_text_key(vk, ctrl) ? panel_key_as_character : panel_key_unused;
    if (!root->focused_shows_caret()) {
        // Outside a text field only these go on to the control.
        const bool goes_on = kind == int32_t(ui::Key::Backspace) || kind == int32_t(ui::Key::Enter) ||
                             kind == int32_t(ui::Key::Escape) || kind == int32_t(ui::Key::Paste);
        if (!goes_on) return panel_key_unused;
    }
    // Enter in the recent card's find field opens the first file still
    // listed, as a click on its tile does.
    if (kind == int32_t(ui::Key::Enter) && !ctrl && !shift && s.display_panel.recent_card_find_focused()) {
        if (const int32_t tile = s.display_panel.first_recent_match(); tile != 0) {
            apply_panel_action(s, window, tile);
            return panel_key_used;
        }
    }
    const bool used = s.display_panel.on_key(ui::Key(kind), key_modifiers(ctrl, shift));
    // Up, Down and the undo keys the control leaves reach the pane and the
    // history.
    if (!used && (kind == int32_t(ui::Key::Up) || kind == int32_t(ui::Key::Down) || kind == int32_t(ui::Key::Undo) ||
                  kind == int32_t(ui::Key::Redo)))
        return panel_key_unused;
    on_panel_edit(s, window);
    return panel_key_used;
}

bool panel_character(ViewerState& s, HWND window, wchar_t code) {
    ui::WidgetRoot* root = focused_panel_root(s.display_panel);
    if (!root) return false;
    if (s.display_panel.on_char(char16_t(code))) on_panel_edit(s, window);
    return true;
}

bool delete_key(ViewerState& s, HWND window, UINT vk) {
    if (vk != VK_DELETE || held(VK_CONTROL) || held(VK_SHIFT)) return false;
    // The find mode swallows the key.
    if (s.display_panel.find_active) return true;
    return remove_picked_object(s, window);
}

bool pane_key(ViewerState& s, HWND window, UINT vk) {
    if (s.content_kind == ContentKind::nothing) return false;
    if (vk == VK_ESCAPE && escape_first(s, window)) return true;
    if (s.content_kind == ContentKind::model) return model_pane_key(s, window, vk);
    if (vk == '0') {
        // Zoom to fit, as the image panel's Fit button does (the host's zoom
        // follows).
        apply_image_action(s, window, image::image_ids::kFit);
        InvalidateRect(window, nullptr, TRUE);
        return true;
    }
    return image_pane_key(s.image_crop, s.pane_drag, s.image_panel, s.image_fit, window, vk);
}

bool offer_host_key(ViewerState& s, HWND window, const MSG& message) {
    if (message.message == WM_SYSKEYDOWN || message.message == WM_SYSKEYUP) {
        return message.hwnd == window && message.wParam == VK_MENU && (s.pane_drag == kJointDrag || s.panel_drag);
    }
    if (message.message != WM_KEYDOWN) return false;
    bool forwarded = false;
    if (message.hwnd != window) {
        // A key of another window counts only when the host forwards it from
        // another thread while the viewer has the focus.
        const DWORD owner = message.hwnd ? GetWindowThreadProcessId(message.hwnd, nullptr) : 0;
        if (!owner || owner == GetCurrentThreadId() || GetFocus() != window) return false;
        forwarded = true;
    }
    if (!s.host_key_logged) {
        s.host_key_logged = true;
        TW_INFO("viewer: TRANSLATEACCEL arriving (msg hwnd {}, pane {}, forwarded {})",
                static_cast<const void*>(message.hwnd), static_cast<const void*>(window), forwarded);
    }
    if (!host_key(s, window, message)) return false;
    // Escape may have taken the viewer away with its full-screen popup (its
    // host had closed): then there is nothing left to remember it in.
    if (viewer_state_of(window) != &s) return true;
    s.handled_key_wparam = uint64_t(message.wParam);
    s.handled_key_lparam = uint64_t(message.lParam);
    s.handled_key_tick = GetTickCount();
    s.handled_key_pending = true;
    return true;
}

bool on_key_message(ViewerState& s, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_KEYDOWN: return key_down(s, window, wparam, lparam);
    case WM_CHAR: return character(s, window, wchar_t(wparam));
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return wparam == VK_MENU && (s.pane_drag == kJointDrag || s.panel_drag);
    default: return false;
    }
}

}  // namespace tarnwick::dopus
