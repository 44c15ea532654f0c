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

void push_edit_availability(const ViewerState& s, DisplayPanel& panel) {
    const EditAvailability a = edit_availability(s);
    // A picture has no scene card: only a model's editing opens it.
    panel.set_edit_available(a.edit);
    panel.set_objects_available(a.edit && s.content_kind == ContentKind::model);
    panel.set_pose_available(a.pose);
    // "Add key" keys a placed object, the opened model or a keyed camera.
    panel.set_add_key_possible(animatable_count(s) > 0);
    push_model_cards(s, panel);
}

void push_model_cards(const ViewerState& s, DisplayPanel& panel) {
    const bool model = s.content_kind == ContentKind::model;
    // A sheet draws the model's surfaces into its cells: a bare rig has none.
    const bool drawable = model && mesh_has_geometry(s.scene);
    panel.set_sprite_model_loaded(drawable);
    // After a time without a model the export card's note is the last
    // export's again.
    if (drawable) panel.set_sprite_note(s.captures.sprite.note);
    panel.set_sprite_clip_present(model && !s.scene.clips.empty());
    // Characters matter to a model with a skeleton or a clip: a clip without
    // a body of its own plays on the character picked there, and a rigged
    // model can be added as one.
    panel.enable_characters_card(model && (!s.scene.bones.empty() || !s.scene.clips.empty() ||
                                           s.characters.own_scene != nullptr));
    // The mannequin's colours are offered while the mannequin is shown.
    panel.set_mannequin_available(model && s.characters.mannequin_index >= 0);
}

void refresh_edit_availability(const ViewerState& s, DisplayPanel& panel) {
    push_edit_availability(s, panel);
    if (s.hwnd) sync_outliner(s, panel, s.hwnd);
}

}  // namespace tarnwick::dopus
