#include "viewer_window/anim/clip_placement.h"

#include <memory>
#include <utility>

#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/scene_edit_queries.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

// The identity of a clip's data: its poses' storage.
uint64_t clip_identity(const AnimClip& clip) { return uint64_t(reinterpret_cast<uintptr_t>(clip.poses.data())); }

Bounds bounds_of(const std::array<float, 6>& b) {
    Bounds out;
    out.min_x = b[0], out.min_y = b[1], out.min_z = b[2];
    out.max_x = b[3], out.max_y = b[4], out.max_z = b[5];
    return out;
}

// Every waiter, taken out first: a waiter may place another clip.
void answer_waiters(ViewerState& s, HWND window, const Bounds& bounds, bool ok) {
    std::vector<ClipPlaceDone> waiters = std::move(s.clip_place.waiters);
    s.clip_place.waiters.clear();
    for (ClipPlaceDone& done : waiters)
        if (done) done(s, window, bounds, ok);
}

// The card's "Play in place" toggle shows whether a clip-decided placement
// of the current clip took the root motion out (`travels`: the clip carries
// the model away, so it plays on the spot), unless the user set it by hand.
// `current_clip` and `placing` are the window's.
void follow_travel_toggle(int32_t current_clip, const ClipPlacing& placing, DisplayPanel& panel, size_t clip,
                          ClipPlace place, bool travels) {
    if (place != ClipPlace::as_it_moves || int64_t(clip) != int64_t(current_clip) || placing.travel_pinned) return;
    panel.set_play_in_place(travels);
}

}  // namespace

ClipPlace window_clip_place(const ViewerState& s) {
    if (!s.clip_place.travel_pinned) return ClipPlace::as_it_moves;
    const ::tarnwick::ui::Toggle* in_place = s.display_panel.tc.play_in_place;
    return in_place && in_place->on ? ClipPlace::on_the_spot : ClipPlace::keep_motion;
}

void place_clip(ViewerState& s, HWND window, uint32_t clip, ClipPlace place, ClipPlaceDone done, bool retry) {
    if (clip >= s.scene.clips.size()) {
        if (done) done(s, window, Bounds{}, false);
        return;
    }
    ClipPlacing& p = s.clip_place;
    if (done) p.waiters.push_back(std::move(done));
    if (!retry) p.retries = 0;
    const AnimClip& chosen = s.scene.clips[clip];
    ++p.generation;
    p.placing = true;
    const std::array<uint64_t, 6> passed{p.generation, clip, clip_identity(chosen), chosen.frame_count,
                                         s.scene.revision, uint64_t(place)};
    std::shared_ptr<Scene> measured;
    scene_with_clip(measured, s.scene, int64_t(clip));
    Scene snapshot = std::move(*measured);
    if (start_clip_placing(window, snapshot, place, passed)) return;
    // No thread: the same work here.
    p.placing = false;
    p.retries = 0;
    const std::unique_ptr<ClipPlacement> r = measure_clip_placement(std::move(snapshot), place, passed);
    follow_travel_toggle(s.current_clip, s.clip_place, s.display_panel, clip, place, r->travels != 0);
    if (r->root_motion) {
        s.scene.clips[clip] = std::move(r->clip);
        ++s.scene.revision;
        ++s.scene_content_serial;
    }
    answer_waiters(s, window, bounds_of(r->end_bounds), true);
}

void clip_placed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<ClipPlacement> r = take_record<ClipPlacement>(VWM_CLIP_PLACED, lparam);
    ClipPlacing& p = s.clip_place;
    if (!r || r->placement[0] != p.generation) return;
    p.placing = false;
    const uint64_t index = r->placement[1];
    const ClipPlace place = ClipPlace(uint8_t(r->placement[5] & 0xFF));
    const bool same = s.content_kind == ContentKind::model && index < s.scene.clips.size() &&
                      clip_identity(s.scene.clips[size_t(index)]) == r->placement[2] &&
                      s.scene.clips[size_t(index)].frame_count == r->placement[3] &&
                      s.scene.revision == r->placement[4];
    if (same) {
        p.retries = 0;
        if (r->root_motion) {
            s.scene.clips[size_t(index)] = std::move(r->clip);
            ++s.scene.revision;
            ++s.scene_content_serial;
        }
        follow_travel_toggle(s.current_clip, s.clip_place, s.display_panel, size_t(index), place, r->travels != 0);
        answer_waiters(s, window, bounds_of(r->end_bounds), true);
        if (window) InvalidateRect(window, nullptr, FALSE);
        return;
    }
    // The model changed under the job: measured again while the clip is
    // there, three tries at most.
    ++p.retries;
    if (p.retries < 3 && s.content_kind == ContentKind::model && index < s.scene.clips.size()) {
        place_clip(s, window, uint32_t(index), place, {}, true);
        return;
    }
    cancel_clip_placement(s);
    const bool root_track = s.current_clip >= 0 && size_t(s.current_clip) < s.scene.clips.size() &&
                            s.scene.clips[size_t(s.current_clip)].root_motion_bone >= 0;
    s.display_panel.set_play_in_place(root_track);  // a root track: the motion is out of the clip
}

void cancel_clip_placement(ViewerState& s) {
    ClipPlacing& p = s.clip_place;
    ++p.generation;
    p.placing = false;
    p.retries = 0;
    answer_waiters(s, s.hwnd, Bounds{}, false);
}

}  // namespace tarnwick::dopus
