// The records the window state keeps for viewer_window/anim/driven_values.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/boxes/box_records.h"

namespace tarnwick::dopus {

// Key-target families of driven values.
inline constexpr int32_t kDrivenRigLightBase = 0x100000;    // + 16 x light (0..2) + field (0..8)
inline constexpr int32_t kDrivenSceneLightBase = 0x200000;  // + 16 x light id + channel (0..6)

// A toggle counts as on from 0.5; a slider or colour moves past 1e-5.
inline constexpr float kDrivenToggleOn = 0.5f;
inline constexpr float kDrivenChange = 1e-5f;

// What the pairs did (for callers and tests).
struct DrivenOutcome {
    uint32_t pressed = 0;        // controls pressed through the dispatch
    uint32_t moved = 0;          // sliders and colour components set
    bool rig_lights = false;     // a rig light changed
    uint32_t scene_lights = 0;   // placed lights rebuilt
};

// How a clip is placed on the model: its root motion left in the clip (the
// model travels), taken out into the root track (the clip plays on the
// spot), or taken out only when the clip travels.
enum class ClipPlace : uint8_t { keep_motion = 0, on_the_spot = 1, as_it_moves = 2 };

}  // namespace tarnwick::dopus
