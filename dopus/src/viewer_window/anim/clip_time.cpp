#include "viewer_window/anim/clip_time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "tarnwick/anim/timeline_objects.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_edits.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/pane.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_placement.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/playhead_pose.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_queries.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

const AnimClip* selected_clip(const ViewerState& s) {
    if (s.current_clip < 0 || size_t(s.current_clip) >= s.scene.clips.size()) return nullptr;
    return &s.scene.clips[size_t(s.current_clip)];
}

// A track of the document other than a clip's own converted keys holds a
// key.
bool other_track(const ViewerState& s, const Track& track) {
    return track.enabled && !is_imported(track) && track.name != s.anim.clip_keys_layer.name;
}

bool other_tracks_hold_keys(const ViewerState& s) {
    for (const Track& track : s.animation.tracks) {
        if (!other_track(s, track)) continue;
        for (const Curve& curve : track_curves(track))
            if (!curve.keys.empty()) return true;
    }
    return false;
}

bool tracks_key_objects(const AnimAsset& animation) {
    for (const Track& track : animation.tracks) {
        if (!track.enabled) continue;
        for (const Curve& curve : track_curves(track))
            if (curve.target_kind == kTargetObject && !curve.keys.empty()) return true;
    }
    return false;
}

bool same_matrix(const Mat4& a, const Mat4& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// The objects of the composed scene that the posing moves by themselves:
// one with a node that a key drives, or that rides a bone of such a node
// (the key verb gives an object's followers keys of their own as it keys
// the object, and the posing carries a bone's riders).
std::vector<uint8_t> objects_posed_by_keys(const AnimAsset& animation, const std::vector<SceneNode>& nodes,
                                           std::span<const SceneObjectSource> list) {
    std::vector<uint8_t> keyed(nodes.size(), 0);
    for (const Track& track : animation.tracks) {
        if (!track.enabled) continue;
        for (const Curve& curve : track_curves(track))
            if (curve.target_kind == kTargetObject && !curve.keys.empty() && curve_index(curve) >= 0 &&
                size_t(curve_index(curve)) < nodes.size())
                keyed[size_t(curve_index(curve))] = 1;
    }
    const auto posed = [&](uint64_t row) {
        int32_t n = int32_t(row);
        for (size_t steps = 0; n >= 0 && size_t(n) < nodes.size() && steps <= nodes.size(); ++steps) {
            if (keyed[size_t(n)]) return true;
            n = carrier_node(nodes, size_t(n));
        }
        return false;
    };
    std::vector<uint8_t> out(list.size(), 0);
    const RowTable table = row_table(list);
    std::vector<uint64_t> rows;
    for (size_t i = 0; i < list.size(); ++i) {
        rows.clear();
        rows_of_object_in_table(list, table, int64_t(i), rows);
        out[i] = std::any_of(rows.begin(), rows.end(), posed) ? 1 : 0;
    }
    return out;
}

// Poses the keyed nodes at `time` and moves their geometry there: the
// render places a node by its placement (pending_transform) over vertices
// that stay where the node rests, so the timeline's offset from rest is
// laid over the placement the node had. Every node is posed from its rest
// transform, so a channel that lost its keys goes back to rest. Objects
// attached to a keyed object then move as their parent moved (`list`
// names who follows whom: posing_objects). True when a placement changed.
bool place_keyed_nodes(const AnimAsset& animation, std::span<const SceneObjectSource> list, Scene& scene,
                       AnimWindowState& anim, float time) {
    std::vector<SceneNode>& nodes = scene.nodes;
    AnimWindowState::NodePoses& p = anim.node_poses;
    if (!p.held && !tracks_key_objects(animation)) return false;
    if (!p.held || p.generation != anim.model_generation) {
        p = {};
        p.generation = anim.model_generation;
        p.held = true;
    }
    // Nodes added since keep the others' rest; new ones rest where they are.
    p.rest.resize(std::min(p.rest.size(), nodes.size()));
    p.base.resize(p.rest.size());
    p.written.resize(p.rest.size());
    for (size_t i = p.rest.size(); i < nodes.size(); ++i) {
        p.rest.push_back(nodes[i].local_transform);
        p.base.push_back(nodes[i].pending_transform);
        p.written.push_back(nodes[i].pending_transform);
    }
    std::vector<SceneNode> rest = nodes;
    for (size_t i = 0; i < nodes.size(); ++i) rest[i].local_transform = nodes[i].local_transform = p.rest[i];
    pose_objects(animation.tracks, nodes, time);
    const std::vector<Mat4> offsets = node_pose_offsets(rest, nodes);
    std::vector<Mat4> shown(nodes.size());
    for (size_t i = 0; i < nodes.size() && i < offsets.size(); ++i) {
        Mat4& placement = nodes[i].pending_transform;
        shown[i] = placement;
        if (!same_matrix(placement, p.written[i])) p.base[i] = placement;
        placement = mat4_mul(p.base[i], offsets[i]);
    }
    if (offsets.size() == nodes.size())
        carry_attached_objects(list, scene, p.base, objects_posed_by_keys(animation, scene.nodes, list));
    bool changed = false;
    for (size_t i = 0; i < nodes.size() && i < offsets.size(); ++i) {
        changed = changed || !same_matrix(shown[i], nodes[i].pending_transform);
        p.written[i] = nodes[i].pending_transform;
    }
    return changed;
}

uint32_t micros_since(double start) { return uint32_t(std::clamp((now_seconds() - start) * 1e6, 0.0, 4.0e9)); }

}  // namespace

std::vector<SceneNode> rest_nodes(const ViewerState& s) {
    std::vector<SceneNode> nodes = s.scene.nodes;
    const AnimWindowState::NodePoses& p = s.anim.node_poses;
    if (p.held && p.generation == s.anim.model_generation)
        for (size_t i = 0; i < nodes.size() && i < p.rest.size(); ++i) nodes[i].local_transform = p.rest[i];
    return nodes;
}

Mat4 keyed_shift_of_node(const ViewerState& s, int32_t node) {
    const AnimWindowState::NodePoses& p = s.anim.node_poses;
    if (!p.held || p.generation != s.anim.model_generation || node < 0 || size_t(node) >= p.base.size() ||
        size_t(node) >= s.scene.nodes.size())
        return Mat4{};
    // A placement written since the last posing is not yet posed: it is
    // drawn as written.
    const Mat4& drawn = s.scene.nodes[size_t(node)].pending_transform;
    if (!same_matrix(drawn, p.written[size_t(node)])) return Mat4{};
    return mat4_mul(drawn, mat4_inverse(p.base[size_t(node)]));
}

std::span<const SceneObjectSource> posing_objects(const ViewerState& s) {
    // Following changes no node, so the scene is not composed again for
    // it; while a composition runs, the shown scene is the one composed
    // before.
    return composition_in_flight(s) ? s.composition.composed_objects : s.objects;
}

bool place_keyed_nodes_at_playhead(const AnimAsset& animation, std::span<const SceneObjectSource> objects, double time,
                                   Scene& scene, AnimWindowState& anim) {
    if (!anim.node_poses.held) return false;
    return place_keyed_nodes(animation, objects, scene, anim, float(time));
}

void show_clip_names(const Scene& scene, AnimClips& clips, DisplayPanel& panel) {
    std::vector<std::u16string> names;
    clips.names.clear();
    clips.indices.clear();
    for (size_t i = 0; i < scene.clips.size(); ++i) {
        names.push_back(utf8_to_utf16(scene.clips[i].name));
        clips.names.push_back(scene.clips[i].name);
        clips.indices.push_back(int32_t(i));
    }
    panel.set_clip_list(std::move(names));
    // The record sheet's "Record the animation" records a clip.
    panel.set_record_allowed(!clips.names.empty());
}

int32_t clip_frame_at(double seconds, uint32_t frames) {
    if (frames == 0 || !std::isfinite(seconds)) return 0;
    const double f = std::round(seconds * kClipFramesPerSecond);  // halves away from zero
    return int32_t(std::clamp(f, 0.0, double(frames - 1)));
}

TimelineSettings clip_timeline(const AnimClip& clip) {
    TimelineSettings t;
    t.start = 0;
    const double frames = double(clip.duration) * kClipFramesPerSecond;
    t.end = std::isfinite(frames) && frames > 0 ? int32_t(std::clamp(std::round(frames), 1.0, double(kTimelineFrameLimit)))
                                                : 120;
    t.fps = kClipFramesPerSecond;
    t.preview = false;
    t.preview_start = t.start;
    t.preview_end = t.end;
    t.loop_mode = LoopMode::Loop;
    return t;
}

uint32_t selected_clip_frames(const ViewerState& s) {
    const AnimClip* clip = selected_clip(s);
    return clip ? clip->frame_count : 0;
}

float anim_seconds(const ViewerState& s) { return float(s.anim_time); }

int32_t current_clip_frame(const ViewerState& s) { return clip_frame_at(s.anim_time, selected_clip_frames(s)); }

int32_t clip_from_control(uint32_t id) {
    if (id < uint32_t(kClipTileBase)) return -1;
    const uint32_t n = id - uint32_t(kClipTileBase);
    return n < uint32_t(kMaxClips) ? int32_t(n) : -1;
}

bool timeline_keyed(const ViewerState& s) { return other_tracks_hold_keys(s); }

bool other_tracks_animate_more_than_cameras(const ViewerState& s) {
    if (s.content_kind != ContentKind::model) return false;
    for (const Track& track : s.animation.tracks) {
        if (!other_track(s, track)) continue;
        for (const Curve& curve : track_curves(track)) {
            if (curve.target_kind == kTargetCamera) continue;
            for (const CurveKey& key : curve.keys)
                if (key.value != curve.keys.front().value) return true;
        }
    }
    return false;
}

std::pair<double, double> timeline_range(const ViewerState& s) {
    const TimelineSettings& t = s.ticks.playback.timing;
    const auto [start, end] = timeline_play_range(t);
    return {frame_to_seconds(start, t.fps), frame_to_seconds(end, t.fps)};
}

uint64_t set_anim_time(ViewerState& s, double seconds) {
    const double start = now_seconds();
    AnimWindowState& a = s.anim;
    if (!std::isfinite(seconds)) seconds = 0;
    s.anim_time = seconds;
    s.ticks.playback.time = seconds;
    a.clip_frame = current_clip_frame(s);
    s.display_panel.set_current_time(seconds);
    show_transport(s.ticks.playback.timing, transport_facts(s), s.display_panel);
    a.step_us[0] = micros_since(start);
    if (other_tracks_hold_keys(s)) {
        // The keyed nodes take their transforms at the new time; the pane's
        // request is built from the scene, so the next paint shows them.
        if (place_keyed_nodes(s.animation, posing_objects(s), s.scene, s.anim, float(seconds)))
            ++s.scene_content_serial;
        a.step_us[1] = micros_since(start);
        a.step_us[2] = a.step_us[1];
    } else {
        // Keys taken off put the nodes back where they rest.
        if (place_keyed_nodes(s.animation, posing_objects(s), s.scene, s.anim, float(seconds)))
            ++s.scene_content_serial;
        a.step_us[1] = a.step_us[2] = a.step_us[0];
    }
    a.step_us[3] = micros_since(start);
    // The settings channels and drivers at the new time.
    apply_animated_settings(s, s.hwnd);
    // A volume series shows the file of the new time.
    follow_sequence_frame(s.volume_series, s.anim_time, s.timeline, s.scene, s.hwnd);
    // The skeleton's pose at the new frame is worked out off this thread.
    request_pose_at_playhead(s.scene, s.hwnd, playhead_at(s), s.anim.playhead_pose);
    a.step_us[4] = micros_since(start);
    return a.step_us[4];
}

TransportFacts transport_facts(const ViewerState& s) {
    TransportFacts f;
    f.time = s.anim_time;
    f.earlier_key = previous_key_time(s.animation.tracks, s.anim_time).has_value();
    f.later_key = next_key_time(s.animation.tracks, s.anim_time).has_value();
    f.clip_to_keys = clip_to_keys_possible(s);
    return f;
}

void show_transport(const TimelineSettings& t, const TransportFacts& f, DisplayPanel& panel) {
    const auto [first, last] = timeline_play_range(t);
    const int32_t frame = seconds_to_frame(f.time, t.fps);
    panel.set_transport({frame != first, f.earlier_key, t.start < frame, frame < t.end, f.later_key, frame != last});
    panel.enable_clip_to_keys(f.clip_to_keys);
}

void apply_timeline_settings(TickState& ticks, DisplayPanel& panel, const TimelineSettings& settings,
                             const TransportFacts& facts) {
    const TimelineSettings t = sanitise_timeline_settings(settings);
    ticks.playback.timing = t;
    panel.set_time_settings(t);
    panel.apply_timeline_range();
    show_transport(ticks.playback.timing, facts, panel);
}

void select_anim_clip(ViewerState& s, HWND window, uint32_t index) {
    if (index >= s.scene.clips.size()) return;
    stop_playback(s.ticks, s.frame_loop.pacer);
    s.display_panel.set_playing(false);
    s.anim.pose_held = false;
    s.current_clip = int32_t(index);
    s.current_clip_name = s.scene.clips[index].name;
    if (!s.anim.timeline_settings_kept)
        apply_timeline_settings(s.ticks, s.display_panel, clip_timeline(s.scene.clips[index]), transport_facts(s));
    const TimelineSettings& t = s.ticks.playback.timing;
    set_anim_time(s, frame_to_seconds(t.start, t.fps));
    s.display_panel.select_clip(int32_t(index));
    show_animation_note(s.display_panel, animation_note(s));
    request_clip_keys(s, window);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void sync_anim_clips(ViewerState& s, HWND window) {
    stop_playback(s.ticks, s.frame_loop.pacer);
    AnimWindowState& a = s.anim;
    a.clip_in_use = -1;
    a.pose_held = false;
    ++a.model_generation;
    a.clip_keys_layer = make_track("");
    a.held_clip = a.fetch_clip = -1;
    a.keys_from_scratch = false;
    a.bake_on_arrival = false;
    // Another model's characters had these clocks, and its rows these
    // isolate marks.
    a.actor_clocks.clear();
    a.own_clocks = false;
    a.isolated_rows.clear();
    // An earlier model's clip is placed no more; the new model's clips are
    // decided by themselves until the user sets the travel toggle.
    cancel_clip_placement(s);
    s.clip_place.travel_pinned = false;
    reset_animation_for_model(s);
    s.current_clip = s.scene.clips.empty() ? -1 : 0;
    s.current_clip_name = s.scene.clips.empty() ? std::string() : s.scene.clips[0].name;
    s.ticks.playback.direction = 1;
    a.clip_frame = 0;
    s.anim_time = 0;
    s.ticks.playback.time = 0;
    if (a.timeline_settings_kept)
        apply_timeline_settings(s.ticks, s.display_panel, s.animation.settings, transport_facts(s));
    else if (!s.scene.clips.empty())
        apply_timeline_settings(s.ticks, s.display_panel, clip_timeline(s.scene.clips[0]), transport_facts(s));
    else
        apply_timeline_settings(s.ticks, s.display_panel, TimelineSettings{}, transport_facts(s));
    const TimelineSettings& t = s.ticks.playback.timing;
    show_clip_names(s.scene, s.anim_clips, s.display_panel);
    s.display_panel.set_keyed_tracks(other_tracks_hold_keys(s));
    a.animation_only = !s.scene.bones.empty() && s.scene.positions.empty();
    // A clip without a body shows its rig, whatever the switch said: the
    // switch reads on and cannot be turned off meanwhile. The user's own
    // choice stands again for a model with a body.
    DisplayPanel& panel = s.display_panel;
    panel.set_show_rig(!panel.motion.rig_forced && panel.show_rig(), a.animation_only);
    set_anim_time(s, frame_to_seconds(t.start, t.fps));
    show_animation_note(s.display_panel, animation_note(s));
    // A clip without a body plays at once, on its own rig or on the
    // character it was given to.
    if (!s.scene.clips.empty() && (a.animation_only || !s.characters.played_on.empty()))
        set_clip_playing(s, window, true);
    request_clip_keys(s, window);
}

bool set_clip_playing(ViewerState& s, HWND window, bool on) {
    if (!on) {
        stop_playback(s.ticks, s.frame_loop.pacer);
        s.display_panel.set_playing(false);
        return true;
    }
    const bool series = s.volume_series.frame_count > 0;
    if (s.content_kind != ContentKind::model || !(animated_clip_shown(s) || other_tracks_hold_keys(s) || series)) {
        s.display_panel.set_playing(false);
        return false;
    }
    s.anim.pose_held = false;
    start_playback(s.ticks, s.frame_loop.pacer, window);
    s.display_panel.set_playing(true);
    return true;
}

bool playback_tick(ViewerState& s, HWND window) {
    TickState& t = s.ticks;
    ClipPlayback& p = t.playback;
    if (!p.playing) return false;
    const double now = now_seconds();
    const double dt = t.playback_last > 0 ? now - t.playback_last : 0;
    t.playback_last = now;
    const int32_t frame_before = seconds_to_frame(p.time, p.timing.fps);
    // A loop shows its last frame for a whole frame, but each step that
    // lands there is held to the end: ticks shorter than a frame would keep
    // the playhead on it for good unless the time spent there adds up.
    const double end = frame_to_seconds(timeline_play_range(p.timing).second, p.timing.fps);
    const bool looping = p.timing.loop_mode == LoopMode::Loop && p.direction > 0;
    const double carried = looping && p.time >= end && dt > 0 ? p.held_at_end : 0;
    const PlayheadStep step = advance_playhead(p.timing, p.time, p.direction, dt + carried);
    const double past_end = std::min(p.time, end) + dt + carried - end;
    if (dt > 0) p.held_at_end = looping && step.time >= end && past_end > 0 ? past_end : 0;
    p.time = step.time;
    p.direction = step.direction;
    if (step.stopped) {
        stop_playback(s.ticks, s.frame_loop.pacer);
        s.display_panel.set_playing(false);
    }
    set_anim_time(s, p.time);
    (void)window;
    // A frame asked for that nothing renders any more would hold the pane
    // on its last picture for the rest of the playback.
    const bool asked_again = keep_pane_frames_coming(s.pane_renderer.get(), s.pane_frame);
    return asked_again || step.stopped || seconds_to_frame(p.time, p.timing.fps) != frame_before;
}

void show_animation_note(DisplayPanel& panel, const std::string& note) { panel.set_status_text(utf8_to_utf16(note)); }

std::string animation_note(const ViewerState& s) {
    if (!animated_clip_shown(s)) return {};
    if (!s.characters.note.empty()) return narrow(s.characters.note);
    if (!s.characters.played_on.empty())
        return "Animation only \xC2\xB7 played on " + narrow(s.characters.played_on) + ", not from this file";
    if (s.anim.animation_only) return "This file carries animation only \xC2\xB7 the rig is what it has to show";
    if (s.ticks.playback.playing || current_clip_frame(s) != 0)
        return "Ray tracing pauses while a pose is applied \xC2\xB7 frame 0 restores it";
    return {};
}

bool shown_animation_moves(const ViewerState& s) {
    if (!animated_clip_shown(s)) return false;
    const AnimWindowState& a = s.anim;
    // The clip plays unless its keys were switched off; the clip the pose
    // editor works from moves only by the keys laid over it.
    if (a.clip_in_use < 0 || a.clip_in_use != s.current_clip) return !a.keys_from_scratch;
    return other_tracks_hold_keys(s);
}

bool animation_needs_frames(const ViewerState& s) {
    if (!shown_animation_moves(s)) return false;
    const AnimWindowState& a = s.anim;
    const bool bones_only = !s.scene.bones.empty() && s.scene.positions.empty();
    return bones_only || a.pose_held || s.anim_time > 0 || (a.clip_in_use >= 0 && a.clip_in_use == s.current_clip);
}

void pose_settings_for_clip(const ViewerState& s, wire::RenderSettings& settings) {
    if (!animated_clip_shown(s)) return;
    settings.anim_clip = uint32_t(s.current_clip);
    settings.anim_time = float(frame_to_seconds(current_clip_frame(s), kClipFramesPerSecond));
    settings.flags |= 1u << 27;
}

bool keep_pane_frames_coming(const PaneRenderer* renderer, PaneFrameState& p) {
    if (p.requested_key == 0 || !renderer) return false;
    // The worker publishes a frame before it clears its busy flag, so idle
    // with no frame waiting means the request asked for is gone (dropped,
    // cancelled or never sent) and no frame will ever answer it.
    if (renderer->busy() || renderer->has_result()) return false;
    p.requested_key = 0;
    return true;
}

}  // namespace tarnwick::dopus
