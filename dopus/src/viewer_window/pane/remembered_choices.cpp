/*
 * Carries the panel's mode from one file to the next through three settings: one for pictures, one
 * for splat captures and one for other models. remember_start_mode stores the mode in use,
 * remembered_mode copies the stored choice out of the state, and restore_remembered_mode applies
 * that copy to the panels without needing the state. Storing and reading pick the setting by the
 * same test, which must stay the same in both. Both storing and restoring end in start_mode_hint,
 * so the note follows the mode in use.
 */
#include "viewer_window/pane/remembered_choices.h"

#include <cstring>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/ui/menu.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/cards/setup_prompts.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// A model whose scene holds splats and no mesh counts as a capture.
bool shows_capture(const ViewerState& s) {
    return s.content_kind == ContentKind::model && !s.scene.splats.positions.empty() && s.scene.positions.empty();
}

// The mode of the panel in use and whether it is that panel's default.
std::string current_mode_key(ContentKind kind, const DisplayPanel& panel, const image::ImagePanel& image_panel,
                             bool& is_default) {
    // The panels name their default differently: the image panel by the key "browse", the display
    // panel by a null or empty key.
    if (kind == ContentKind::picture) {
        const std::string key(image_panel.mode_key());
        is_default = key == "browse";
        return key;
    }
    const char* key = panel.mode_key();
    // A null key has to become empty text here, since a std::string cannot be built from null.
    std::string text = key ? key : "";
    is_default = text.empty();
    return text;
}

}  // namespace

void remember_start_mode(ViewerState& s, HWND window) {
    if (s.opening.file_extension_key.empty() || !shows_users_file(s.opening)) return;
    bool is_default = false;
    const std::string key = current_mode_key(s.content_kind, s.display_panel, s.image_panel, is_default);
    // A reference, so the assignment below lands in the settings themselves.
    std::string& kept = s.content_kind == ContentKind::picture ? s.settings.mode_image
                        : shows_capture(s)  ? s.settings.mode_capture
                                            : s.settings.mode_model;
    // Choosing the mode already kept writes no settings, but the note is still refreshed.
    if (kept != key) {
        kept = key;
        write_settings(s, settings_writes(s), window);
    }
    start_mode_hint(s.content_kind, s.display_panel, s.image_panel);
}

std::optional<RememberedMode> remembered_mode(const ViewerState& s) {
    if (!shows_users_file(s.opening) || (s.content_kind != ContentKind::picture && s.content_kind != ContentKind::model))
        return std::nullopt;
    RememberedMode mode;
    mode.kind = s.content_kind;
    mode.extension_key = s.opening.file_extension_key;
    mode.key = s.content_kind == ContentKind::picture ? s.settings.mode_image
               : shows_capture(s)                     ? s.settings.mode_capture
                                                      : s.settings.mode_model;
    return mode;
}

void restore_remembered_mode(const std::optional<RememberedMode>& mode, DisplayPanel& panel,
                             image::ImagePanel& image_panel) {
    if (!mode) return;
    const std::string& remembered = mode->key;
    if (mode->kind == ContentKind::picture) {
        // set_mode_by_key both applies the key and reports whether it could; an empty key skips it
        // and goes straight to the fallback.
        if (remembered.empty() || !image_panel.set_mode_by_key(remembered))
            image_panel.set_mode(image::image_modes::kBrowse);
    } else {
        // A remembered mode that is not offered now gives the first mode.
        if (remembered.empty() || !panel.select_display_mode_by_key(remembered)) panel.set_mode(0);
    }
    start_mode_hint(mode->kind, panel, image_panel);
    bool is_default = false;
    // Read back after applying, so the log line shows the mode really taken when a remembered one
    // fell back.
    const std::string now = current_mode_key(mode->kind, panel, image_panel, is_default);
    TW_INFO("{}", remembered_mode_line(mode->extension_key, remembered, now));
}

void start_mode_hint(ContentKind kind, DisplayPanel& panel, image::ImagePanel& image_panel) {
    bool is_default = true;
    (void)current_mode_key(kind, panel, image_panel, is_default);
    const std::u16string note = mode_note(is_default);
    image_panel.set_mode_note(note);
    // The cast gives null when there is no note widget or it is of another type, and the text is
    // then skipped.
    if (auto* widget = dynamic_cast<ui::MenuNote*>(panel.mode_note)) {
        widget->text = note;
        widget->visible = !note.empty();
    }
    // The separator goes with the note, so no stray line is left in the menu.
    if (panel.mode_separator) panel.mode_separator->visible = !note.empty();
}

void forget_recent_card(DisplayPanel& panel, FileRecords& files) {
    panel.set_recent_files({});
    files.recent_card.clear();
}

}  // namespace tarnwick::dopus
