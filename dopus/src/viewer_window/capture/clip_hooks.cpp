/*
 * Tells a capture which clip plays and how long it is, and turns the characters' own clocks into
 * the actor slots of the render settings. The length, loop and motion questions all go through
 * selected_clip and read its -1 as no clip. Actor timing takes two steps: scene_actor_clocks
 * gathers the clocks from the view, then set_actor_times works them out for one time t, so a
 * caller can keep the list and ask again for other times.
 */
#include "viewer_window/capture/clip_hooks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tarnwick/scene/pose.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/open/window_services.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

int32_t selected_clip(const ViewerState& s) { return animated_clip_shown(s) ? s.current_clip : -1; }

double selected_clip_seconds(const ViewerState& s) {
    const int32_t clip = selected_clip(s);
    if (clip < 0) return 0;
    const double d = double(s.scene.clips[size_t(clip)].duration);
    // A zero, negative, infinite or NaN length, or one of 1e7 seconds and more, reads as 0; NaN
    // fails both comparisons.
    return d > 0 && d < 1e7 ? d : 0;
}

bool selected_clip_loops(const ViewerState& s) {
    const int32_t clip = selected_clip(s);
    return clip >= 0 && clip_loops(s.scene, size_t(clip));
}

// Timeline keys count as motion without a clip; animated_for_capture asks for the clip alone.
bool has_motion(const ViewerState& s) { return selected_clip(s) >= 0 || timeline_keyed(s); }

bool animated_for_capture(const ViewerState& s) { return selected_clip(s) >= 0; }

std::vector<::tarnwick::ClipPlayback> scene_actor_clocks(const ViewerState& s) {
    std::vector<::tarnwick::ClipPlayback> out;
    if (!s.anim.own_clocks) return out;
    for (const ActorClock& c : s.anim.actor_clocks) {
        if (!c.set) continue;
        // A clock without a clip of its own times the character's current one.
        const int32_t clip = c.clip >= 0 ? c.clip : selected_clip(s);
        // Drops the clock, so the result can be shorter than actor_clocks.
        if (clip < 0 || size_t(clip) >= s.scene.clips.size()) continue;
        out.push_back({uint32_t(clip), c.start, c.speed, c.loop});
    }
    return out;
}

void set_actor_times(wire::RenderSettings& settings, const Scene& scene, const std::vector<::tarnwick::ClipPlayback>& actors,
                     double t) {
    // Cleared before the early return, so settings reused from another frame keep no old actors.
    settings.actor_count = 0;
    std::fill(std::begin(settings.actor_clip), std::end(settings.actor_clip), 0u);
    std::fill(std::begin(settings.actor_time), std::end(settings.actor_time), 0.0f);
    if (scene.clips.empty()) return;
    constexpr uint32_t kActors = uint32_t(std::size(wire::RenderSettings{}.actor_clip));
    for (const ::tarnwick::ClipPlayback& actor : actors) {
        if (settings.actor_count == kActors) break;
        // A skipped actor takes no slot, so the filled slots stay packed from 0.
        if (actor.clip >= scene.clips.size()) continue;
        const float duration = scene.clips[actor.clip].duration;
        const float local = clip_local_time(actor, std::isfinite(duration) ? duration : 0.0f, float(t));
        settings.actor_clip[settings.actor_count] = actor.clip;
        settings.actor_time[settings.actor_count] = std::isfinite(local) ? local : 0.0f;
        ++settings.actor_count;
    }
}

void set_actor_times(wire::RenderSettings& settings, const ViewerState& s, double t) {
    set_actor_times(settings, s.scene, scene_actor_clocks(s), t);
}

}  // namespace tarnwick::dopus
