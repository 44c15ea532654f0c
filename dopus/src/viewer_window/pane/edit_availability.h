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

// The availability into the display panel, without touching its scene list
// (sync_outliner calls this after every rebuild of the list).
void push_edit_availability(const ViewerState& state, DisplayPanel& panel);

// The cards that follow what the shown model is: the sprite-sheet cards (a
// model with geometry; their Frames slider needs a clip), the characters
// card (a model with a skeleton or a clip) and the mannequin's colours (the
// mannequin is the body shown). push_edit_availability pushes these too.
void push_model_cards(const ViewerState& state, DisplayPanel& panel);

// The availability pushed, then the panel's scene list rebuilt.
void refresh_edit_availability(const ViewerState& state, DisplayPanel& panel);

}  // namespace tarnwick::dopus
