// Stand-ins for the characters' and bones' own window operations, which
// their unit provides: a bone found by its name, a bone added to the shown
// model, a fit taken off, the model kept as a character. The rig lines call
// these; each stand-in does the least that keeps the lines' checks sound.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/base/vec.h"

namespace tarnwick::dopus {

struct ViewerState;

// The bone called `name` of the shown model, or -1 with "the model has no
// skeleton" or "no bone is called <name>; list bones names them".
// Stand-in: exact names only.
int32_t bone_index_named(const ViewerState& state, std::string_view name, std::string& refusal);

// Adds a bone under `parent` named `name` (empty: "bone_" and its number)
// at `point` when given, else half the parent's length beyond the parent;
// the new bone's index, or -1.
int32_t add_bone(ViewerState& state, int32_t parent, const std::string& name, const Vec3* point);

// Whether a fitted rig can be taken off, and taking it off. Stand-in: no
// fit is ever there to take off.
bool rig_fit_removable(const ViewerState& state);
void remove_rig_fit(ViewerState& state, HWND window);

// Keeps the opened model as a character; the character's name, or empty
// when it could not be kept. Stand-in: never kept.
std::string keep_as_character(ViewerState& state);

}  // namespace tarnwick::dopus
