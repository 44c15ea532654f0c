// Bones named by text in control verbs and script lines, resolved against
// the shown model; "bone add"; and a file's clips carried over to a
// skeleton the automatic rigger fitted.
//
// Errors: "the model has no skeleton", "no bone is called <key>; list bones
// names them". Log lines: "motion: the fitted skeleton mended: {}
// spikes, {} knee frames, {} foot frames", "rig: the file's clip cannot drive
// the fitted skeleton at the {}".
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct ViewerState;

// The bone named `key` exactly, else `key` read as a whole decimal index
// below the bone count (leading blanks and one sign allowed; a negative
// number wraps and so is never in range); -1 with `error` set otherwise.
int32_t bone_by_key(const Scene& scene, const std::string& key, std::string* error);
int32_t bone_by_key(const ViewerState& s, const std::string& key, std::string* error);

// Where "bone add" puts a bone under `parent` without a given point: half
// the parent's own bone further on, or, for a root or a bone of no length,
// 2.5% of the model's height above the parent.
Vec3 added_bone_position(const Scene& scene, int32_t parent);

// The scene's half of "bone add": a bone under `parent` named `name` (empty:
// "bone_" and the bone count before), at `at` or added_bone_position. The
// new bone's index, -1 for a parent that is no bone or a full skeleton
// (65,535 bones: skin influences carry 16-bit bone indices).
int32_t add_named_bone(Scene& scene, int32_t parent, std::string name, const Vec3* at);
// "bone add" in the window: add_named_bone with one history step.
int32_t add_bone(ViewerState& s, HWND window, int32_t parent, std::string name, const Vec3* at);

// Retargets the source's clips onto the fitted skeleton; a retarget that
// misses a required joint leaves the fitted scene without clips.
void retarget_clips_to_fitted_skeleton(Scene& fitted, const Scene& source, bool hold_feet);
// What a fit hands the fitted scene while the window holds scene objects: a
// copy of the shown scene whose clips retarget_clips_to_fitted_skeleton
// carries over (mended when "Repair motion" is on); empty without objects,
// where the fitted model keeps no clips.
std::function<void(Scene&)> fitted_clips_step(const ViewerState& state);

}  // namespace tarnwick::dopus
