/*
 * Compares a light's values before and after an edit and keys those that moved, each into its own
 * "Settings" curve found through settings_track. The array index is the channel number, so it ties
 * value, curve id and playback together.
 */
#include "viewer_window/anim/placed_light_keys.h"

#include <array>
#include <cmath>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/scene/animation_curves.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

// 16 x this id plus channel 6 is 0x7FDFFFF6, which leaves 0x200009 for kDrivenSceneLightBase.
constexpr int32_t kLastLightObjectId = 0x7FDFFFF;  // keeps every channel id below 0x80000000

// The order is part of the saved curve ids and must not change. When an edit changes the kind,
// slot 6 compares a radius with a width.
std::array<float, 7> channel_values(const PlacedLightSpec& l) {
    return {l.intensity, l.colour[0], l.colour[1],
            l.colour[2], l.cone_outer, l.range,
            l.kind == placed_area ? l.width : l.radius};
}

}  // namespace

bool key_light_changes(ViewerState& s, int32_t object_id, const PlacedLightSpec& before,
                       const PlacedLightSpec& after) {
    if (s.settings_apply_busy || s.anim.drivers_running) return false;
    if (object_id < 1 || object_id > kLastLightObjectId) return false;
    const bool timeline_open = s.display_panel.timeline_dock_wanted || s.display_panel.open_card == timeline_ids::kCard;
    const std::array<float, 7> was = channel_values(before), now = channel_values(after);
    bool keyed = false;
    for (int32_t i = 0; i < 7; ++i) {
        // Written as a negated `>` so that a NaN difference is skipped too.
        if (!(std::fabs(now[size_t(i)] - was[size_t(i)]) > kDrivenChange)) continue;
        Curve* curve = settings_track(s.animation, kDrivenSceneLightBase + 16 * object_id + i, timeline_open);
        if (!curve) continue;
        curve->set_key(make_key(float(s.anim_time), now[size_t(i)], kInterpBezier));
        update_auto_tangents(*curve);
        keyed = true;
    }
    if (keyed) {
        save_animation(s);
        follow_track_rows(s);
    }
    return keyed;
}

}  // namespace tarnwick::dopus
