// What a clip recording or a sprite sheet asks of the window's clip
// playback: the clip the pane shows, its length, and whether the model
// moves. The selected clip and its frames are the playback's own
// (anim/clip_time.h).
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/anim/clip_groups.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

struct ViewerState;

// The clip the pane plays: the selected clip when the pane shows a model and
// that clip has frames; -1 otherwise.
int32_t selected_clip(const ViewerState& state);
// The selected clip's length in seconds (0 without one).
double selected_clip_seconds(const ViewerState& state);
// True when the selected clip's last pose comes back close to its first.
bool selected_clip_loops(const ViewerState& state);
// True when the shown model has a selected clip with frames to play, or
// keys on the timeline that move something.
bool has_motion(const ViewerState& state);
// True when a capture should pose the model by the selected clip.
bool animated_for_capture(const ViewerState& state);

// The characters of the shown scene as they play on their own clocks: the
// scene's clips grouped by skeleton, at most six, the current clip's
// character first; each plays the current clip when it is one of its own,
// else its first, unless its clock ("actor" lines, keyed by the skeleton's
// first bone) names another of its clips; a set clock gives the start, speed
// and loop, else it loops at speed 1 from a golden-ratio phase over the
// longest chosen clip (0 for the first character), so that a crowd does not
// move in lockstep.
std::vector<::tarnwick::ClipPlayback> actor_groups(const ViewerState& state);

// Fills the actor fields of a frame's render settings for time t: with the
// characters on their own clocks (`own_clocks`) one actor for each of
// actor_groups, with its clip and the clip's own time at t
// (clip_local_time); actor_count 0 when the characters share the picked
// clip's clock or the scene has no clips.
void fill_actor_clocks(wire::RenderSettings& settings, const ViewerState& state, double t);
// The same for a given list of actors; an actor whose clip is not a clip of
// the scene is left out, at most six are kept.
void set_actor_times(wire::RenderSettings& settings, const Scene& scene, const std::vector<::tarnwick::ClipPlayback>& actors,
                     double t);

}  // namespace tarnwick::dopus
