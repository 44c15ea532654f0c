// Bones named by text in control verbs and script lines, resolved against
// the shown model or one of its scene objects; the bone range a clip drives
// on an object; "bone add"; and a file's clips carried over to a skeleton
// the automatic rigger fitted.
//
// Errors: "the model has no skeleton", "no bone is called <key>; list bones
// names them", "#<id> has no skeleton", "#<id> has no joint called <name>;
// list bones names them". Log lines: "motion: the fitted skeleton mended: {}
// spikes, {} knee frames, {} foot frames", "rig: the file's clip cannot drive
// the fitted skeleton at the {}".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct ViewerState;

// The bone named `key` exactly, else `key` read as a whole decimal index
// below the bone count (leading blanks and one sign allowed; a negative
// number wraps and so is never in range); -1 with `error` set otherwise.
int32_t bone_by_key(const Scene& scene, const std::string& key, std::string* error);
int32_t bone_by_key(const ViewerState& s, const std::string& key, std::string* error);

// The bone named `name` within the bones of scene object `object_id` (a
// piece searches its owner's); -1 with `error` set otherwise. `scene` is the
// window's shown scene, given its default node when it has none.
int32_t find_object_joint(const ViewerState& s, Scene& scene, int32_t object_id, const std::string& name,
                          std::string* error);

// The bones a clip drives on scene object `object_id`: its node's range,
// or every bone when the scene has no composed objects. `scene` is the
// window's shown scene, given its default node when it has none.
bool object_bone_range(const ViewerState& s, Scene& scene, int32_t object_id, int32_t* first, int32_t* count,
                       std::string* error);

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

}  // namespace tarnwick::dopus
