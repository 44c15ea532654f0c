/*
 * Puts the orbit target on the nearest direction of the sprite sheet. The window is first read
 * into a SpriteLockNow, a key of the lock's state together with the angles to snap to.
 * settle_sprite_lock compares that key with the one kept from its last change, and only a
 * different key lets snap_to_sprite_directions write the yaw and pitch and start the frame loop.
 */
#include "viewer_window/capture/sprite_snap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnwick/viewer_records/capture/capture_values.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr int32_t kSpriteMode = 4;  // the panel's 2D mode

}  // namespace

SpriteSnapAngles sprite_snap_angles(float yaw, uint32_t directions, float pitch_degrees) {
    const float step = kTwoPi / float(std::max<uint32_t>(directions, 1));
    SpriteSnapAngles a;
    // With 8 directions the step is about 0.785, so a yaw of 1.0 is 1.27 steps, rounds to 1 and
    // gives 0.785. Whole turns are kept: 7.0 goes to 7.07, not back near 0.
    a.yaw = std::isfinite(yaw) ? std::round(yaw / step) * step : 0;
    a.pitch = degrees_to_tilt(pitch_degrees);
    return a;
}

bool sprite_lock_on(const ViewerState& s) {
    const DisplayPanel& p = s.display_panel;
    return s.content_kind == ContentKind::model && !s.view_cameras.free_camera && p.mode == kSpriteMode &&
           p.sprite_export_settings().lock_angles;
}

namespace {

// The lock's state in one word: on, the turning directions and the pitch.
uint64_t lock_key(const ViewerState& s) {
    if (!sprite_lock_on(s)) return 0;
    const DisplayPanel& p = s.display_panel;
    const SpriteSheetSettings sheet = p.sprite_sheet_settings();
    const int32_t turning = sheet.angles - (sheet.top_and_bottom ? 2 : 0);
    uint32_t pitch = 0;
    const float tilt = p.sprite_export_settings().tilt;
    std::memcpy(&pitch, &tilt, sizeof pitch);
    // Bit 63 keeps the key of a lock that is on apart from 0, even at zero tilt: 8 directions at
    // tilt 0 give 0x8000000800000000.
    return 1ull << 63 | uint64_t(uint32_t(std::max(turning, 0)) & 0x7FFFFFFFu) << 32 | pitch;
}

}  // namespace

SpriteLockNow sprite_lock_now(const ViewerState& s) { return {lock_key(s), sprite_snap_target(s)}; }

bool settle_sprite_lock(uint64_t& kept_key, ViewCameras& views, const SpriteLockNow& now, FrameLoop& loop,
                        PaneFrameState& frame, HWND window) {
    if (now.key == kept_key) return false;
    // Kept whether or not there is a target to snap to. Turning the lock off stores 0, so turning
    // it on again counts as a change.
    kept_key = now.key;
    return snap_to_sprite_directions(views, now.snap, loop, frame, window);
}

std::optional<SpriteSnapAngles> sprite_snap_target(const ViewerState& s) {
    if (!sprite_lock_on(s) || s.pane_drag == Drag_Orbit || s.handles.turntable_on) return std::nullopt;
    const DisplayPanel& p = s.display_panel;
    const SpriteSheetSettings sheet = p.sprite_sheet_settings();
    // The two pole views are not among the turning directions.
    const int32_t turning = sheet.angles - (sheet.top_and_bottom ? 2 : 0);
    return sprite_snap_angles(s.view_cameras.orbit_target.yaw, uint32_t(std::max(turning, 0)),
                              p.sprite_export_settings().tilt);
}

bool snap_to_sprite_directions(ViewCameras& views, const std::optional<SpriteSnapAngles>& to, FrameLoop& loop,
                               PaneFrameState& frame, HWND window) {
    if (!to) return false;
    OrbitPose& orbit = views.orbit_target;
    const SpriteSnapAngles snapped = *to;
    if (snapped.yaw == orbit.yaw && snapped.pitch == orbit.pitch) return false;
    orbit.yaw = snapped.yaw;
    orbit.pitch = snapped.pitch;
    if (window) start_frame_loop(loop, frame, window);
    return true;
}

}  // namespace tarnwick::dopus
