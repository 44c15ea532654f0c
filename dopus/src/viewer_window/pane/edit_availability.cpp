#include "viewer_window/pane/edit_availability.h"

#include "viewer_window/anim/animatable_count.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"
// After the window's headers: the host's names live in a namespace `ui` of
// their own, which would hide the toolkit's from those headers.
#include "tarnwick/viewer/host.h"
#include "tarnwick/viewer/host_registry.h"

namespace tarnwick::dopus {

EditAvailability edit_availability_for(ContentKind content_kind, bool has_geometry, size_t object_count,
                                       bool host_allows_composing, bool skin) {
    EditAvailability a;
    const bool model = content_kind == ContentKind::model;
    a.edit = content_kind == ContentKind::picture || (model && has_geometry && (object_count >= 2 || host_allows_composing));
    a.pose = model && skin;
    return a;
}

EditAvailability edit_availability(const ViewerState& s) {
    ui::Host* host = ui::current_host();
    return edit_availability_for(s.content_kind, mesh_has_geometry(s.scene), s.objects.size(),
                                 host && host->allows_composing(), has_skin(s));
}

ModelCards model_cards(const ViewerState& s) {
    ModelCards cards;
    const bool model = s.content_kind == ContentKind::model;
    // A sheet draws the model's surfaces into its cells: a bare rig has none.
    cards.drawable = model && mesh_has_geometry(s.scene);
    // After a time without a model the export card's note is the last
    // export's again.
    if (cards.drawable) cards.sprite_note = s.captures.sprite.note;
    cards.clip_present = model && !s.scene.clips.empty();
    // Characters matter to a model with a skeleton or a clip: a clip without
    // a body of its own plays on the character picked there, and a rigged
    // model can be added as one.
    cards.characters = model && (!s.scene.bones.empty() || !s.scene.clips.empty() || s.characters.own_scene != nullptr);
    // The mannequin's colours are offered while the mannequin is shown.
    cards.mannequin = model && s.characters.mannequin_index >= 0;
    return cards;
}

void push_model_cards(DisplayPanel& panel, const ModelCards& cards) {
    panel.set_sprite_model_loaded(cards.drawable);
    if (cards.drawable) panel.set_sprite_note(cards.sprite_note);
    panel.set_sprite_clip_present(cards.clip_present);
    panel.enable_characters_card(cards.characters);
    panel.set_mannequin_available(cards.mannequin);
}

PanelAvailability panel_availability(const ViewerState& s) {
    PanelAvailability a;
    a.edit = edit_availability(s);
    // A picture has no scene card: only a model's editing opens it.
    a.objects = a.edit.edit && s.content_kind == ContentKind::model;
    // "Add key" keys a placed object, the opened model or a keyed camera.
    a.add_key = animatable_count(s) > 0;
    a.cards = model_cards(s);
    return a;
}

void push_edit_availability(DisplayPanel& panel, const PanelAvailability& a) {
    panel.set_edit_available(a.edit.edit);
    panel.set_objects_available(a.objects);
    panel.set_pose_available(a.edit.pose);
    panel.set_add_key_possible(a.add_key);
    push_model_cards(panel, a.cards);
}

void refresh_edit_availability(ViewerState& s) {
    push_edit_availability(s.display_panel, panel_availability(s));
    if (s.hwnd) sync_outliner(s, s.hwnd);
}

}  // namespace tarnwick::dopus
