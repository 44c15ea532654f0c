// The window's side of a model's animation clips: which clip is selected,
// the animation time and the clip frame it shows, playing and stopping, the
// timeline settings that govern the time, and the reset of all of it when
// another model is shown. Clips are sampled at 30 frames a second whatever
// the timeline's own rate. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick {
struct AnimAsset;
}

namespace tarnwick::dopus {

struct AnimClips;
struct AnimWindowState;
class DisplayPanel;
class PaneRenderer;
struct PaneFrameState;
struct SceneObjectSource;
struct TickState;
struct ViewerState;

inline constexpr int32_t kClipFramesPerSecond = 30;

// The frame a time shows of a clip of `frames` frames: time x 30 to the
// nearest whole number (halves away from zero), held to 0 .. frames - 1; 0
// for a clip without frames or a time that is not finite.
int32_t clip_frame_at(double seconds, uint32_t frames);

// The settings a clip plays with when the document brings none: 0 to the
// clip's length in frames at 30 a second (at least 1; 120 when the clip has
// no positive length), 30 frames a second, looping, the preview range the
// whole range.
TimelineSettings clip_timeline(const AnimClip& clip);

// Frames of the selected clip (0 when none is selected).
uint32_t selected_clip_frames(const ViewerState& state);
// The animation time as a float.
float anim_seconds(const ViewerState& state);
// The scene's nodes at rest: where the timeline's offsets start from (each
// node's own transform before the keys posed it).
std::vector<SceneNode> rest_nodes(const ViewerState& state);
// Where the pane shows node `node` over where its placement alone puts it:
// the placement the timeline's offset is laid over, inverted, then the
// placement drawn. A point placed with the node at rest maps to the point
// the pane draws. Identity for a node no key has posed.
Mat4 keyed_shift_of_node(const ViewerState& state, int32_t node);
// The keyed nodes of `scene` posed again at the playhead over the
// placements the objects just wrote; true when a placement changed. Nothing
// when no key ever posed a node. The records are the window's (s.scene,
// s.anim), posed by the document `animation` at `time` (the playhead);
// `objects` names who follows whom (posing_objects).
bool place_keyed_nodes_at_playhead(const AnimAsset& animation, std::span<const SceneObjectSource> objects, double time,
                                   Scene& scene, AnimWindowState& anim);
// The object list the posing carries followers by: the window's objects,
// or while a composition runs the ones composed before.
std::span<const SceneObjectSource> posing_objects(const ViewerState& state);
// (Whether the pane shows a model whose selected clip has frames is
// animated_clip_shown, state/window_queries.h.)
// The selected clip's frame for the current time (0 without one).
int32_t current_clip_frame(const ViewerState& state);
// The clip of a clip-list control (0x18000 + n, n < 640); -1 for any other.
int32_t clip_from_control(uint32_t id);

// True when a track other than the current clip's own keys carries keys.
bool timeline_keyed(const ViewerState& state);
// In a model pane: such a track has a curve that is not a camera's and whose
// keys do not all hold one value, so the time moves more than the cameras.
bool other_tracks_animate_more_than_cameras(const ViewerState& state);
// The timeline's play range (its preview range when that is on) in seconds.
std::pair<double, double> timeline_range(const ViewerState& state);

// Stores the time, recomputes the clip frame, moves the panel's playhead,
// poses the scene's keyed nodes at it and asks a volume series for the file
// of that time. Returns the call's duration in
// microseconds; its steps are kept in the window's animation state.
uint64_t set_anim_time(ViewerState& state, double seconds);

// The panel's transport buttons at the current time (in the panel's order:
// go to start, previous key, step back, step forward, next key, go to end):
// first frame and back one frame past the range's start, forward and last
// frame before its end, previous and next key while a key lies that way;
// and "clip to keys" while the shown clip can become keys. `timing` is the
// playback's (the window's ticks).
struct TransportFacts {
    double time = 0;  // the animation time
    bool earlier_key = false, later_key = false;
    bool clip_to_keys = false;
};
// Those facts of the window now.
TransportFacts transport_facts(const ViewerState& state);
void show_transport(const TimelineSettings& timing, const TransportFacts& facts, DisplayPanel& panel);

// Sanitises and stores the timeline settings (in the window's ticks) and
// tells the panel, whose transport then shows `facts` in the new range.
void apply_timeline_settings(TickState& ticks, DisplayPanel& panel, const TimelineSettings& settings,
                             const TransportFacts& facts);

// Selects clip `index` (nothing when it is not one of the model's): stops
// playback, applies the clip's own settings unless the document's are in
// force, puts the time at the range's start.
void select_anim_clip(ViewerState& state, HWND window, uint32_t index);

// The panel's clip list (and the window's list of clip names) from the
// scene's clips.
void show_clip_names(const Scene& scene, AnimClips& clips, DisplayPanel& panel);

// A new model is shown: playback stops, the animation document is reset
// and restored from the model's side record, clip 0 is selected, and the
// panel gets the clip names. A file carrying animation only starts playing.
void sync_anim_clips(ViewerState& state, HWND window);

// Starts or stops the clip's playback (the window's ticks, the frame pacer
// held for it, the panel's play button; a held pose is let go); starting is
// refused (false) unless the pane shows a model with a clip of frames, keyed
// tracks or a volume series.
bool set_clip_playing(ViewerState& state, HWND window, bool on);
// Every frame tick: steps the playing clip's time by the time since the
// last step. True when the shown whole frame changed or the end was reached
// (which stops playback).
bool playback_tick(ViewerState& state, HWND window);

// The line the animation card shows under the clip while a clip is shown;
// empty otherwise.
std::string animation_note(const ViewerState& state);

// Puts `note` (animation_note) on the animation card's status line (hidden
// when it is empty).
void show_animation_note(DisplayPanel& panel, const std::string& note);

// True while the shown clip moves the model: a clip of frames is shown and
// either it is not the clip the pose editor works from and keys from
// scratch is off, or it is that clip and keys other than the clip's own lie
// over it.
bool shown_animation_moves(const ViewerState& state);
// True when the moving clip must be drawn posed rather than as the model
// stands: the model is bones only, a pose is held, the time is past 0, or
// the clip is the one the pose editor works from.
bool animation_needs_frames(const ViewerState& state);

// The pane's render settings pose the mesh with the selected clip at the
// animation time (bit 27 with the clip and the time) while a clip is shown.
void pose_settings_for_clip(const ViewerState& state, wire::RenderSettings& settings);

// The playback's guard on the pane's frames, run on every playback tick: a
// frame asked for that no render holds any more (nothing pending, nothing
// rendering, no frame waiting) is forgotten, so that the next paint asks
// for the latest time again. True when one was forgotten.
bool keep_pane_frames_coming(const PaneRenderer* renderer, PaneFrameState& frame);

}  // namespace tarnwick::dopus
