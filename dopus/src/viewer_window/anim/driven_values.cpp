/*
 * Puts the animation's control values onto the panel at the playhead, and measures a clip on a
 * pool thread before the window places it. apply_animated_settings evaluates the control channels,
 * hands the pairs to apply_driven_values and then runs the drivers. For placing,
 * start_clip_placing moves a scene snapshot into a job, measure_clip_placement works on that copy
 * alone, and the record travels back to the window as a posted message.
 */
#include "viewer_window/anim/driven_values.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/anim/clip_placement.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

std::vector<std::pair<int32_t, float>> animated_setting_values(const std::vector<Track>& tracks, float t) {
    // Ids are gathered before anything is evaluated because several tracks may key one control:
    // two tracks on the same id give one blended pair, not two that overwrite each other.
    std::vector<uint32_t> ids;
    for (const Track& track : tracks) {
        if (!track.curves) continue;
        for (const Curve& c : *track.curves)
            if (c.target_kind == kTargetControl && !c.keys.empty() &&
                std::find(ids.begin(), ids.end(), c.target_index) == ids.end())
                ids.push_back(c.target_index);
    }
    std::vector<std::pair<int32_t, float>> pairs;
    for (uint32_t id : ids) {
        const PropertySet p = evaluate_property_tracks(tracks, kTargetControl, id, t, 0);
        // Without weight no track has a say at t, and a pair would move the control to a value
        // nobody keyed.
        if (p.weights[kPropValue] > 0) pairs.emplace_back(int32_t(id), p.values[kPropValue]);
    }
    return pairs;
}

void apply_animated_settings(ViewerState& s, HWND window) {
    // The busy flag turns away a call that arrives while the values are being applied, so one
    // application can't start inside another.
    if (!window || s.settings_apply_busy) return;
    bool any_channel = false;
    for (const Track& track : s.animation.tracks) {
        if (!track.curves) continue;
        for (const Curve& c : *track.curves) any_channel |= c.target_kind == kTargetControl && !c.keys.empty();
    }
    // Drivers alone are reason enough to go on; the pair list is then empty.
    if (!any_channel && s.animation.drivers.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    s.settings_apply_busy = true;
    const std::vector<std::pair<int32_t, float>> pairs = animated_setting_values(s.animation.tracks, float(s.anim_time));
    // Order matters: the drivers run after the keyed values are in place, and the snapshot comes
    // last so that it holds the outcome of both.
    apply_driven_values(s, window, pairs);
    run_drivers(s, window);
    s.display_panel.take_snapshot();
    s.settings_apply_busy = false;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // The clamp makes a run longer than 32 bits of microseconds (about 4295 s) read as the maximum
    // instead of wrapping to a small number.
    s.settings_apply_last_us = uint32_t(std::clamp<int64_t>(us, 0, 0xFFFFFFFF));
    s.settings_apply_max_us = std::max(s.settings_apply_max_us, s.settings_apply_last_us);
}

bool clip_travels(const Scene& scene, size_t clip) {
    if (clip >= scene.clips.size()) return false;
    const Bounds pose = posed_bounds(scene, clip, 0);
    const Bounds motion = clip_motion_bounds(scene, clip);
    // Empty bounds have max below min. The negated test also catches NaN, which a plain less-than
    // would let through.
    if (!(pose.max_x >= pose.min_x) || !(motion.max_x >= motion.min_x)) return false;
    const bool z_up = scene.z_up != 0;
    const float height = z_up ? pose.max_z - pose.min_z : pose.max_y - pose.min_y;
    // Growth on the two ground axes.
    const float grow_x = (pose.min_x - motion.min_x) + (motion.max_x - pose.max_x);
    const float grow_g = z_up ? (pose.min_y - motion.min_y) + (motion.max_y - pose.max_y)
                              : (pose.min_z - motion.min_z) + (motion.max_z - pose.max_z);
    // Growth on both sides of an axis is summed, the two axes are not. A pose 2 high whose bounds
    // grow 0.4 backward and 0.8 forward gives 1.2, above the limit of 1, so it travels.
    return std::max(grow_x, grow_g) > 0.5f * height;
}

std::unique_ptr<ClipPlacement> measure_clip_placement(Scene snapshot, ClipPlace place,
                                                      const std::array<uint64_t, 6>& passed) {
    auto record = std::make_unique<ClipPlacement>();
    record->placement = passed;
    // Only the low byte of the last slot is replaced by the place; its upper bits go back as they
    // were passed.
    record->placement[5] = (passed[5] & ~uint64_t(0xFF)) | uint64_t(place);
    if (snapshot.clips.empty()) return record;
    // Must be decided before the root motion is extracted, as that alters the clip being measured.
    // With keep_motion it is false without measuring.
    const bool travels = place == ClipPlace::on_the_spot || (place == ClipPlace::as_it_moves && clip_travels(snapshot, 0));
    record->travels = travels ? 1 : 0;
    record->root_motion = extract_clip_root_motion(snapshot, 0, travels) ? 1 : 0;
    const AnimClip& clip = snapshot.clips[0];
    // Taken after the extraction, so the bounds belong to the clip as it will be placed.
    const Bounds b = posed_bounds(snapshot, 0, clip.duration);
    if (b.max_x >= b.min_x) record->end_bounds = {b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z};
    record->clip = clip;
    return record;
}

bool start_clip_placing(HWND window, Scene snapshot, ClipPlace place, const std::array<uint64_t, 6>& passed) {
    // A function-local static, so the deleter is registered once, ahead of the first job.
    static const bool registered = [] {
        set_payload_freer(VWM_CLIP_PLACED, [](WPARAM, LPARAM p) { delete reinterpret_cast<ClipPlacement*>(p); });
        return true;
    }();
    (void)registered;
    // Shared ownership keeps the lambda copyable without copying the scene. The job moves the
    // scene out, so its body can run only once.
    auto shared = std::make_shared<Scene>(std::move(snapshot));
    // Started again by every composition: a pool thread, not a new one.
    return run_pooled([window, shared, place, passed] {
        post_record(window, VWM_CLIP_PLACED, measure_clip_placement(std::move(*shared), place, passed));
    });
}

bool place_clip_in_place(ViewerState& s, HWND window) {
    const int32_t clip = s.current_clip;
    if (s.content_kind != ContentKind::model || clip < 0 || size_t(clip) >= s.scene.clips.size()) return false;
    // A panel without the toggle counts as off and keeps the motion.
    const ui::Toggle* in_place = s.display_panel.tc.play_in_place;
    const ClipPlace place = in_place && in_place->on ? ClipPlace::on_the_spot : ClipPlace::keep_motion;
    // The user set the toggle: a clip-decided placement leaves it alone.
    s.clip_place.travel_pinned = true;
    place_clip(s, window, uint32_t(clip), place, {});
    return true;
}

}  // namespace tarnwick::dopus
