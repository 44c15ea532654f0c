#include "viewer_window/gate/export_gate.h"

#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/ui/text_field.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

struct GatePress {
    uint32_t command;
    uint32_t control;
};

// Entry n of the shots card's template list is control 0x27000 + n.
constexpr GatePress kPresses[] = {
    {3, 32}, {4, 31}, {5, 343}, {6, 149}, {7, 0x27000}, {8, 421}, {9, 0x27009}, {12, 438}, {13, 0x27004}, {16, 440},
};

// Only a send from another thread has a caller waiting for the answer; a
// notification or a callback send has none either.
bool sent_by_a_waiting_caller() {
    const DWORD how = InSendMessageEx(nullptr);
    return (how & ISMEX_SEND) != 0 && (how & (ISMEX_NOTIFY | ISMEX_CALLBACK)) == 0;
}

ui::WidgetRoot* shots_root(const ViewerState& s) {
    CardSheet* sheet = s.display_panel.lists.shots_card;
    return sheet ? &sheet->root : nullptr;
}

// Focuses `target` in the shots card's widgets `root` and types `text` into
// it key by key (a line feed as the new-line key); true when it took any
// keystroke.
bool type_into(ui::WidgetRoot* root, ui::Widget* target, std::u16string_view text) {
    if (!root || !target || !root->active || !target->enabled) return false;
    if (!root->set_focus(target->id) && root->focused_id != target->id) return false;
    bool took = false;
    for (const char16_t ch : text) took = (ch == u'\n' ? root->key(ui::Key::Enter, 0) : root->on_char(ch)) || took;
    return took;
}

std::u16string caption_text(const ViewerState& s) {
    const ui::TextArea* area = s.display_panel.lists.shot_caption;
    if (!area) return s.shots_card.caption;
    return area->editing ? area->edit.text : area->text;
}

LRESULT press_template(ShotsCard& card, HWND window) {
    const std::wstring wanted(kGateTemplateName, kGateTemplateName + std::char_traits<char16_t>::length(kGateTemplateName));
    for (size_t i = 0; i < card.templates.size(); ++i) {
        if (card.templates[i].name != wanted) continue;
        const bool pressed = card.on_templates_click(kTemplateTileBase + int32_t(i));
        if (pressed) InvalidateRect(window, nullptr, FALSE);
        return pressed ? 1 : 0;
    }
    return 0;
}

}  // namespace

UINT gate_message() {
    static const UINT id = RegisterWindowMessageW(L"Tarnwick.ExportGate.121");
    return id;
}

uint32_t gate_press_id(uint32_t command) {
    for (const GatePress& p : kPresses)
        if (p.command == command) return p.control;
    return 0;
}

bool gate_busy(const ViewerState& s) {
    return s.capture_job.state || s.recording_state || s.display_panel.motion.recording || s.shot_run_active ||
           s.shot_movie_state;
}

LRESULT answer_gate(HWND window, uint32_t command) {
    ViewerState* s = viewer_state_of(window);
    if (!s || s->being_destroyed) return 0;
    switch (command) {
    case 0: return gate_busy(*s) ? 1 : 0;
    case 1: return s->content_kind == ContentKind::model && s->cannot_open_card.kind == PaneStatusCard::None ? 1 : 0;
    case 10:
    case 11: {
        ui::Widget* target = command == 10 ? static_cast<ui::Widget*>(s->display_panel.lists.shot_caption)
                                           : static_cast<ui::Widget*>(s->display_panel.lists.template_name);
        if (!type_into(shots_root(*s), target, command == 10 ? kGateCaptionText : kGateTemplateName)) return 0;
        InvalidateRect(window, nullptr, FALSE);
        return 1;
    }
    case 14: return press_template(s->shots_card, window);
    case 15: return caption_text(*s).find(kGateCaptionText) != std::u16string::npos ? 1 : 0;
    default: break;
    }
    const uint32_t id = gate_press_id(command);
    if (id == 0) return 0;
    const bool applied = apply_panel_action(*s, window, int32_t(id));
    if (!applied) TW_WARN("gate: press {} (panel id {}) was refused by apply_panel_action", command, id);
    InvalidateRect(window, nullptr, applied ? TRUE : FALSE);
    return applied ? 1 : 0;
}

// The window procedure's hook: the gate answers only a caller that waits.
LRESULT answer_export_gate(HWND window, WPARAM wparam) {
    if (!sent_by_a_waiting_caller()) return 0;
    return answer_gate(window, uint32_t(wparam));
}

}  // namespace tarnwick::dopus
