// The sprite lock: while the 2D mode's "Lock angles" is on, the orbit comes
// to rest on one of the sheet's directions at the sheet's pitch, so the pane
// shows what a cell of the sheet will show. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

struct ViewCameras;
struct ViewerState;

struct SpriteSnapAngles {
    float yaw = 0, pitch = 0;  // radians
};

// The multiple of 2 pi / directions nearest `yaw` (one direction when
// `directions` is 0), and `pitch_degrees` in radians held to 0 .. 1.5697963
// (a NaN pitch gives 0).
SpriteSnapAngles sprite_snap_angles(float yaw, uint32_t directions, float pitch_degrees);

// The lock is on: a model is shown, the free camera is off, the panel is in
// its 2D mode and its sprite card locks the angles.
bool sprite_lock_on(const ViewerState& state);

// The sheet direction and pitch nearest the window's orbit target while the
// lock is on, no orbit drag is held and no turntable turns; else nothing.
std::optional<SpriteSnapAngles> sprite_snap_target(const ViewerState& state);

// Moves the orbit onto `to` (sprite_snap_target); the frame loop takes the
// view there. True when the orbit changed. `views` are the window's view
// cameras (their orbit target moves).
bool snap_to_sprite_directions(ViewCameras& views, const std::optional<SpriteSnapAngles>& to, FrameLoop& loop, PaneFrameState& frame,
                               HWND window);

// The lock as the window stands: its state in one word (0 while it is
// off: on, the turning directions and the pitch) and where the orbit would
// snap (sprite_snap_target).
struct SpriteLockNow {
    uint64_t key = 0;
    std::optional<SpriteSnapAngles> snap;
};
SpriteLockNow sprite_lock_now(const ViewerState& state);

// After a panel edit: the view settles on a sheet direction only when the
// lock, the sheet's turning directions or its pitch changed since the last
// edit (turned on, a direction count chosen); any other edit, a loaded
// setup's camera among them, keeps the view where it is. True when the
// orbit changed. `lock_key` is the window's record of the lock's state at
// the last edit, `now` the lock as the window stands (sprite_lock_now).
bool settle_sprite_lock(uint64_t& lock_key, ViewCameras& views, const SpriteLockNow& now, FrameLoop& loop,
                        PaneFrameState& frame, HWND window);

}  // namespace tarnwick::dopus
