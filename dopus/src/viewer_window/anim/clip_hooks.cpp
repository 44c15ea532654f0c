/*
 * Tells which clip the window plays and works out a clip and local time for each character in the
 * render settings. Clips are grouped by skeleton, the groups get staggered playbacks, matching
 * actor clocks override these, and the result is written into the settings' slots for time t. With
 * own clocks off, the slots are cleared instead. The single-clip queries go through selected_clip,
 * where -1 stands for no animated clip.
 */
#include "viewer_window/anim/clip_hooks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tarnwick/scene/pose.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_queries.h"

namespace tarnwick::dopus {

int32_t selected_clip(const ViewerState& s) { return animated_clip_shown(s) ? s.current_clip : -1; }

double selected_clip_seconds(const ViewerState& s) {
    const int32_t clip = selected_clip(s);
    if (clip < 0) return 0;
    const double d = double(s.scene.clips[size_t(clip)].duration);
    // A zero, negative, NaN or very long duration (1e7 and up) reads as 0; NaN fails both
    // comparisons.
    return d > 0 && d < 1e7 ? d : 0;
}

bool selected_clip_loops(const ViewerState& s) {
    const int32_t clip = selected_clip(s);
    return clip >= 0 && clip_loops(s.scene, size_t(clip));
}

bool has_motion(const ViewerState& s) { return selected_clip(s) >= 0 || timeline_keyed(s); }

// Narrower than has_motion: keys on the timeline alone do not count here.
bool animated_for_capture(const ViewerState& s) { return selected_clip(s) >= 0; }

std::vector<::tarnwick::ClipPlayback> actor_groups(const ViewerState& s) {
    std::vector<::tarnwick::ClipGroup> groups = ::tarnwick::group_clips_by_skeleton(s.scene);
    auto holds = [](const ::tarnwick::ClipGroup& g, int32_t clip) {
        return clip >= 0 && std::find(g.clips.begin(), g.clips.end(), uint32_t(clip)) != g.clips.end();
    };
    // The character of the current clip comes first, so that it keeps the
    // playhead's phase while the others start part-way through theirs.
    const int32_t current = s.current_clip;
    std::stable_partition(groups.begin(), groups.end(), [&](const ::tarnwick::ClipGroup& g) { return holds(g, current); });
    constexpr size_t kActors = std::size(wire::RenderSettings{}.actor_clip);
    std::vector<::tarnwick::ClipPlayback> out =
        ::tarnwick::staggered_playback(s.scene, groups, current >= 0 ? uint32_t(current) : UINT32_MAX, kActors);
    // Playback i is matched with group i, so the groups must keep their order after
    // staggered_playback has read them.
    for (size_t i = 0; i < out.size(); ++i) {
        const ::tarnwick::ClipGroup& g = groups[i];
        ::tarnwick::ClipPlayback& p = out[i];
        // The character's clock (keyed by the skeleton's first bone) chooses
        // among its own clips and, once set, times them.
        for (const ActorClock& c : s.anim.actor_clocks) {
            if (c.character < 0 || uint32_t(c.character) != g.first_bone) continue;
            // A clip of another skeleton is ignored, though a set clock's start, speed and loop
            // still apply. If two clocks match the character, the later one wins.
            if (holds(g, c.clip)) p.clip = uint32_t(c.clip);
            if (c.set) {
                p.start = c.start;
                p.speed = c.speed;
                p.loop = c.loop;
            }
        }
    }
    return out;
}

void set_actor_times(wire::RenderSettings& settings, const Scene& scene, const std::vector<::tarnwick::ClipPlayback>& actors,
                     double t) {
    // Count and slots are cleared first, so no clip or time from an earlier call is left behind.
    settings.actor_count = 0;
    std::fill(std::begin(settings.actor_clip), std::end(settings.actor_clip), 0u);
    std::fill(std::begin(settings.actor_time), std::end(settings.actor_time), 0.0f);
    if (scene.clips.empty()) return;
    constexpr uint32_t kActors = uint32_t(std::size(wire::RenderSettings{}.actor_clip));
    for (const ::tarnwick::ClipPlayback& actor : actors) {
        if (settings.actor_count == kActors) break;
        // A skipped actor takes no slot: with 5 clips, actors on clips 1, 9 and 2 fill slots 0 and
        // 1 with clips 1 and 2.
        if (actor.clip >= scene.clips.size()) continue;
        const float duration = scene.clips[actor.clip].duration;
        const float local = clip_local_time(actor, std::isfinite(duration) ? duration : 0.0f, float(t));
        settings.actor_clip[settings.actor_count] = actor.clip;
        settings.actor_time[settings.actor_count] = std::isfinite(local) ? local : 0.0f;
        ++settings.actor_count;
    }
}

void fill_actor_clocks(wire::RenderSettings& settings, const ViewerState& s, double t) {
    // Every character on the one clock of the picked clip: no actors.
    if (!s.anim.own_clocks) {
        set_actor_times(settings, s.scene, {}, t);
        return;
    }
    set_actor_times(settings, s.scene, actor_groups(s), t);
}

}  // namespace tarnwick::dopus
