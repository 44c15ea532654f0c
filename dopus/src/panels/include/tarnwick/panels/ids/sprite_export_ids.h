// The control ids of the sprite Export card, shared by the panel that builds
// the card and the window that handles its presses. The pane menu's "Export
// sprite sheet" reuses the card's "Export sheet" id.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::sprite_export_ids {

enum : int32_t {
    kExportSheet = 343,
    kEngineBase = 608,  // the engine switches: base + index, index below kEngineCount
    kCard = 613,
    kOpenFolder = 644,
};

// Godot, TexturePacker, Aseprite and GameMaker, in switch order.
inline constexpr int32_t kEngineCount = 4;

}  // namespace tarnwick::dopus::sprite_export_ids
