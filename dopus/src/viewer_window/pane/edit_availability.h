// Which of the display panel's editing controls the shown content offers:
// the toolbar's edit group, the scene card and limb posing.
//
// Scene editing is offered for a picture, and for a model that has geometry
// when the scene already holds two objects or the host lets models be added.
// Posing needs a model with skin data. The panel holds none of this itself:
// the window pushes it after every change of what it shows or of its scene
// objects.
#pragma once

#include <cstddef>
#include <string>

#include "viewer_window/state/content_kind.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

struct EditAvailability {
    bool edit = false;  // the edit group (457) and the scene card (`scene_ids::kCard`)
    bool pose = false;  // "Pose a limb" (423)
};

EditAvailability edit_availability_for(ContentKind content_kind, bool has_geometry, size_t object_count,
                                       bool host_allows_composing, bool has_skin);
EditAvailability edit_availability(const ViewerState& state);

// The cards that follow what the shown model is: the sprite-sheet cards (a
// model with geometry, with the last export's note; their Frames slider
// needs a clip), the characters card (a model with a skeleton or a clip, or
// a character's own scene) and the mannequin's colours (the mannequin is
// the body shown).
struct ModelCards {
    bool drawable = false, clip_present = false, characters = false, mannequin = false;
    std::u16string sprite_note;  // shown on the sprite card when drawable
};
ModelCards model_cards(const ViewerState& state);
void push_model_cards(DisplayPanel& panel, const ModelCards& cards);

// What the display panel offers of the shown content: the editing, the
// scene card's objects (a model's editing), "Add key" (something to key)
// and the model's cards.
struct PanelAvailability {
    EditAvailability edit;
    bool objects = false, add_key = false;
    ModelCards cards;
};
PanelAvailability panel_availability(const ViewerState& state);
// The availability into the display panel, without touching its scene list
// (sync_outliner calls this after every rebuild of the list).
void push_edit_availability(DisplayPanel& panel, const PanelAvailability& availability);

// The availability pushed into the display panel, then its scene list
// rebuilt.
void refresh_edit_availability(ViewerState& state);

}  // namespace tarnwick::dopus
