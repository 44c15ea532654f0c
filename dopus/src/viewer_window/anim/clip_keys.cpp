/*
 * Turns the selected clip into a timeline track on a pooled job and keeps that track in step with
 * the clip, the model and the skeleton. A request marks the clip in fetch_clip, the job leaves its
 * result in clip_keys_box, and adoption puts the track on the timeline with an equal copy in
 * clip_keys_layer and the clip's index in held_clip. The layer's name finds the track again for
 * removal, and its content tells an untouched conversion from an edited one. Baking releases the
 * layer but leaves the track.
 */
#include "viewer_window/anim/clip_keys.h"

#include <algorithm>
#include <memory>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/clip_tracks.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/state/skeleton_key.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_queries.h"

namespace tarnwick::dopus {

namespace {

bool has_track_named(const ViewerState& s, const std::string& name) {
    return std::any_of(s.animation.tracks.begin(), s.animation.tracks.end(),
                       [&](const Track& t) { return t.name == name; });
}

// Touches no timeline track. Where the track must go too, remove_layer_track has to run first,
// because it finds the track by the name cleared here.
void reset_layer(AnimWindowState& a) {
    a.clip_keys_layer = make_track("");
    a.held_clip = -1;
    a.fetch_clip = -1;
}

// The clip whose keys the timeline shows for the selected clip: the edited
// clip baked from keys stands for the clip it was baked over.
int32_t keyed_clip(const ViewerState& s) {
    const EditedClipPlace& place = s.file_records.edited_clip;
    const auto holds = [&](int32_t i) { return i >= 0 && size_t(i) < s.scene.clips.size(); };
    // With base 2 and baked 5, selecting clip 5 gives 2 and selecting clip 1 gives 1. An
    // out-of-range record falls back to the selected clip, which may itself be -1, so callers
    // check the result.
    if (holds(s.current_clip) && s.current_clip == place.baked && holds(place.base) && place.base != place.baked)
        return place.base;
    return s.current_clip;
}

void remove_layer_track(const AnimWindowState& anim, AnimAsset& animation) {
    const std::string& name = anim.clip_keys_layer.name;
    // An empty layer holds no track; without this test, unnamed tracks would match and be erased.
    if (name.empty()) return;
    std::erase_if(animation.tracks, [&](const Track& t) { return t.name == name; });
}

}  // namespace

void request_clip_keys(ViewerState& s, HWND window) {
    AnimWindowState& a = s.anim;
    if (s.content_kind != ContentKind::model || !window || s.scene.bones.empty() || a.keys_from_scratch) return;
    const int32_t index = keyed_clip(s);
    if (index < 0 || size_t(index) >= s.scene.clips.size() || index == a.clip_in_use) return;
    const AnimClip& clip = s.scene.clips[size_t(index)];
    if (clip.frame_count == 0) return;
    // The selection moved to another clip, so the old clip's track goes even if the new fetch then
    // fails to start.
    if (a.held_clip >= 0 && a.held_clip != index) {
        remove_layer_track(a, s.animation);
        reset_layer(a);
        sync_camera_list(camera_list_of(s), s.display_panel);
    }
    // A track of that name blocks the fetch whether or not it was edited, so edits are not
    // overwritten by a fresh conversion.
    if (has_track_named(s, imported_track_name(clip.name)) || a.fetch_clip == index) return;
    a.fetch_clip = index;
    // The job works on its own copy: the skeleton and the one clip.
    auto model = std::make_shared<Scene>();
    model->bones = s.scene.bones;
    model->clips = {clip};
    auto box = s.clip_keys_box;
    // Generation, frame count and skeleton key are taken now and compared on arrival, since the
    // model can change while the job runs.
    const uint64_t generation = a.model_generation;
    const int32_t frames = int32_t(clip.frame_count);
    const uint64_t skeleton = skeleton_key_of(s.scene.bones, s.scene.z_up != 0);
    const bool started = run_pooled([model, box, generation, index, frames, skeleton, window] {
        auto result = std::make_unique<ClipKeysResult>();
        result->ticket = generation;
        result->clip = index;
        result->clip_stamp = frames;
        result->skeleton = skeleton;
        tarnwick::Timeline tracks;
        import_clip_as_track(*model, 0, tracks);
        // A clip that converts to nothing still sends a named, empty track: adoption then clears
        // the fetch mark and turns the track away for having no curves.
        result->keys = tracks.empty() ? make_track(imported_track_name(model->clips[0].name)) : std::move(tracks.front());
        // The result goes in before the notice, which carries no data; the handler looks only in
        // the box.
        box->put(std::move(result));
        post_notice(window, VWM_CLIP_KEYS);
    });
    // A mark left behind would make later requests for this clip return as if a job were running.
    if (!started) a.fetch_clip = -1;
}

void adopt_clip_keys(ViewerState& s, HWND window) {
    if (!s.clip_keys_box) return;
    std::unique_ptr<ClipKeysResult> result = s.clip_keys_box->take();
    if (!result) return;
    AnimWindowState& a = s.anim;
    // A late result for clip 1 leaves the mark alone while clip 3 is being fetched.
    if (result->clip == a.fetch_clip) a.fetch_clip = -1;
    const int32_t index = result->clip;
    // Keys made for a skeleton that changed since (a bone removed, a fit
    // or rig file applied, the file's bones restored) name bones by the
    // old skeleton's indices: the shown clip's keys are made again.
    if (result->ticket == a.model_generation && result->skeleton != skeleton_key_of(s.scene.bones, s.scene.z_up != 0)) {
        // Gets past the fetch test because the mark was cleared above.
        request_clip_keys(s, window);
        return;
    }
    // The index is range-checked before the clip is read. A clip measured at 120 frames that now
    // has 90 is refused.
    const bool fits = result->ticket == a.model_generation && s.content_kind == ContentKind::model && !a.keys_from_scratch &&
                      index >= 0 && size_t(index) < s.scene.clips.size() &&
                      int32_t(s.scene.clips[size_t(index)].frame_count) == result->clip_stamp &&
                      !track_curves(result->keys).empty() && !has_track_named(s, result->keys.name);
    if (!fits) return;
    // Copied here and moved into the layer next, so the two start out equal, as current_clip_track
    // requires.
    s.animation.tracks.insert(s.animation.tracks.begin(), result->keys);
    a.clip_keys_layer = std::move(result->keys);
    a.held_clip = index;
    if (a.bake_on_arrival) {
        // The keys go into the edited clip at once; the layer lets them go
        // (the track stays on the timeline, so the baked clip is what plays).
        a.bake_on_arrival = false;
        a.clip_keys_layer = make_track("");
        a.held_clip = -1;
        s.file_records.edited_clip.base = index;
        bake_edited_clip(s, window);
        save_animation(s);
    }
    sync_camera_list(camera_list_of(s), s.display_panel);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void set_keys_from_scratch(ViewerState& s, HWND window, bool on) {
    AnimWindowState& a = s.anim;
    if (a.keys_from_scratch == on) return;
    a.keys_from_scratch = on;
    if (!on) {
        // The flag is already off and the mark cleared, since either would stop the request below.
        a.fetch_clip = -1;
        request_clip_keys(s, window);
        return;
    }
    const int32_t clip = keyed_clip(s);
    if (clip >= 0 && size_t(clip) < s.scene.clips.size()) {
        // The name comes from the clip, not the layer, so the track is found even after the layer
        // has let it go.
        const std::string name = imported_track_name(s.scene.clips[size_t(clip)].name);
        std::erase_if(s.animation.tracks, [&](const Track& t) { return t.name == name; });
    }
    reset_layer(a);
}

int32_t current_clip_track(const ViewerState& s) {
    const Track& layer = s.anim.clip_keys_layer;
    if (s.current_clip < 0 || layer.name.empty()) return -1;
    const auto& tracks = s.animation.tracks;
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.name == layer.name; });
    return it != tracks.end() && *it == layer ? int32_t(it - tracks.begin()) : -1;
}

void refresh_clips_after_skeleton_change(ViewerState& s) {
    // Read before select_anim_clip, which stops playback and moves the playhead to the range's
    // start; both are put back afterwards.
    const bool playing = s.ticks.playback.playing;
    const double time = s.anim_time;
    remove_layer_track(s.anim, s.animation);
    reset_layer(s.anim);
    // A clip still marked as in use would be skipped by request_clip_keys.
    s.anim.clip_in_use = -1;
    sync_camera_list(camera_list_of(s), s.display_panel);
    show_clip_names(s.scene, s.anim_clips, s.display_panel);
    if (s.scene.clips.empty()) {
        set_clip_playing(s, s.hwnd, false);
        return;
    }
    const bool selected = s.current_clip >= 0 && size_t(s.current_clip) < s.scene.clips.size();
    select_anim_clip(s, s.hwnd, selected ? uint32_t(s.current_clip) : 0);
    set_anim_time(s, time);
    if (playing) set_clip_playing(s, s.hwnd, true);
}

bool clip_to_keys_possible(const ViewerState& s) { return animated_clip_shown(s) && !s.scene.bones.empty(); }

void clip_to_keys(ViewerState& s, HWND window) {
    if (!animated_clip_shown(s)) return;
    if (current_clip_track(s) < 0) {
        request_clip_keys(s, window);
        return;
    }
    // The track stays on the timeline as keys of the user's; the layer
    // holds no clip, and the baked clip over the layer's clip plays.
    AnimWindowState& a = s.anim;
    // Read before the reset, which sets held_clip to -1.
    const int32_t clip = a.held_clip;
    reset_layer(a);
    if (clip >= 0 && size_t(clip) < s.scene.clips.size()) s.file_records.edited_clip.base = clip;
    bake_edited_clip(s, window);
    save_animation(s);
    sync_camera_list(camera_list_of(s), s.display_panel);
}

}  // namespace tarnwick::dopus
