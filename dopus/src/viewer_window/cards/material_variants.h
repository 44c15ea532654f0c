// The shown model's material variants on the panel's variants card, and the
// card's choice on the model.
//
// The card lists the model's variants (at most 256) with the one the model
// shows now chosen; it is offered only for a model that has variants. A
// variant chosen on the card rewrites the model's triangle materials (the
// file's own materials for "File default"), and the model takes a new
// identity so that the pane renders it again.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

class DisplayPanel;
struct SceneState;

// The model's variant names and the variant it shows, into the display
// panel, whose choice goes back to "File default"; the variants card
// offered only when there are names.
void publish_material_variants(const Scene& scene, DisplayPanel& panel);

// The variants card's choice (`variant_choice`, the display panel's) into
// the setup and onto the shown model (only while `model_shown`); true when
// its materials changed (the window is then repainted).
bool apply_material_variant(SceneState& setup, Scene& scene, HWND window, bool model_shown, int32_t variant_choice);

}  // namespace tarnwick::dopus
