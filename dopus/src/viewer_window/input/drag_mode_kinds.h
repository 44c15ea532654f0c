// Small rules over the pane's drag modes and the snap bar's kinds that the
// window's idle work and its pointer record read.
#pragma once

#include <cstdint>

#include "tarnwick/scene/drag_snap.h"
#include "tarnwick/ui/transform_gizmo.h"
#include "viewer_window/state/pointer_state.h"

namespace tarnwick::dopus {

// Modes during which the window holds its idle work back: the camera drags,
// the rig-light aim and the gizmo.
inline bool is_waiting_mode(int32_t mode) {
    return (mode >= Drag_Orbit && mode <= Drag_Free_Walk) || mode == Drag_Gizmo ||
           (mode >= Drag_View_Pan && mode <= Drag_Track_Orbit);
}

// The kinds of a snap word that follow the pointer (the surface under it and
// the two guides): 0 when the word holds none of them, and 0 as well when
// both flags are set outside the gizmo's Turn mode (`mode` is a
// ui::gizmo_modes value).
inline uint32_t placement_snap_bits(uint32_t snap_kinds, bool first_flag, bool second_flag, int32_t mode) {
    constexpr uint32_t kPointerKinds = Snap_Surface | Snap_Guide_A | Snap_Guide_B;
    if ((snap_kinds & kPointerKinds) == 0) return 0;
    if (mode != ui::gizmo_modes::kTurn && first_flag && second_flag) return 0;
    return snap_kinds & kPointerKinds;
}

}  // namespace tarnwick::dopus
