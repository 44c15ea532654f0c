// Clip time: the frame a time shows, a clip's own timeline, the clip-list
// ids, and selecting and playing clips on a window's model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stores/profile.h"
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/clip_tracks.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/state/rig_state.h"
#include "viewer_window/state/skeleton_key.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_queries.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::rigged_tetrahedron;
using tarnwick::dopus::testing::tetrahedron;

// Table checks of plain functions on plain values, so no window is made. Each row pins one edge:
// rounding, holding, a fallback for unusable input or the ends of an id range.
TEST(ClipTime, FramesTimelinesAndIds) {
    struct FrameCase {
        double seconds;
        uint32_t frames;
        int32_t frame;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A time becomes a frame at 30 frames a second, rounded and then held between 0 and the last
    // index. So 1.0 s gives 30, which 31 frames just allow, and 0.49 of a frame rounds down to 0.
    // A negative, NaN or infinite time gives frame 0; infinity is not held to the last frame as
    // 10.4 s is.
    const FrameCase frames[] = {
        {0, 0, 0},        {5, 0, 0},          // a clip of 0 frames always shows frame 0
        {10.4, 100, 99},  // 312 held to the last frame
        {10, 120, 119},   {0.05, 10, 2},      // 1.5 frames round away from zero
        {0.49 / 30, 10, 0}, {-1, 10, 0},      {nan, 10, 0},
        {std::numeric_limits<double>::infinity(), 10, 0},
        {1.0, 31, 30},
    };
    for (const FrameCase& c : frames) EXPECT_EQ(clip_frame_at(c.seconds, c.frames), c.frame) << c.seconds << " s";

    struct RangeCase {
        float duration;
        int32_t end;
    };
    // The end is the duration times 30: 2.5 s gives 75. A very short clip still gets an end of 1
    // (0.01 s would be 0.3 frames), a duration that is zero, negative or NaN falls back to 120,
    // and a huge one stops at 36000, which is 20 minutes.
    const RangeCase ranges[] = {{2.5f, 75}, {0.01f, 1}, {0, 120}, {-3, 120}, {std::nanf(""), 120}, {1e9f, 36000}};
    for (const RangeCase& c : ranges) {
        AnimClip clip;
        clip.duration = c.duration;
        const TimelineSettings t = clip_timeline(clip);
        EXPECT_EQ(t.start, 0);
        EXPECT_EQ(t.end, c.end) << c.duration;
        EXPECT_EQ(t.fps, 30);
        EXPECT_EQ(t.loop_mode, LoopMode::Loop);
        EXPECT_EQ(t.preview_end, t.end);
    }

    // The clip list owns 640 consecutive ids from 0x18000. The ids just below and just above that
    // block must give -1, so that another control's id is not taken for a clip.
    EXPECT_EQ(clip_from_control(0x18000), 0);
    EXPECT_EQ(clip_from_control(0x18000 + 639), 639);
    EXPECT_EQ(clip_from_control(0x18000 + 640), -1);
    EXPECT_EQ(clip_from_control(0x17FFF), -1);
}

TEST(ClipTime, AModelsClipsAreSelectedTimedAndPlayed) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = rigged_tetrahedron();
    // The copy gets a duration and a frame count that disagree on purpose: 4 s at 30 a second is
    // 120 frames, yet it stores 31. The range checked after the selection shows which of the two
    // sets the timeline.
    s.scene.clips.push_back(s.scene.clips[0]);
    s.scene.clips[1].name = "long";
    s.scene.clips[1].duration = 4;
    s.scene.clips[1].frame_count = 31;
    s.content_kind = ContentKind::model;
    s.file_path = L"C:\\models\\wave.glb";
    // The scene was put in place by hand, so this call is what selects a clip, fills the panel's
    // list and sets the playback range from it.
    sync_anim_clips(s, w);
    EXPECT_EQ(s.current_clip, 0);
    EXPECT_EQ(s.display_panel.motion.clips.size(), 2u);
    EXPECT_EQ(s.ticks.playback.timing.end, 30);
    EXPECT_TRUE(animated_clip_shown(s));
    EXPECT_FALSE(s.ticks.playback.playing) << "a model with a mesh does not start playing on its own";

    set_anim_time(s, 0.5);
    // 0.5 s at 30 frames a second is frame 15. Setting the time also updates the frame kept in the
    // window's animation state, so both must agree.
    EXPECT_EQ(current_clip_frame(s), 15);
    EXPECT_EQ(s.anim.clip_frame, 15);
    wire::RenderSettings settings{};
    pose_settings_for_clip(s, settings);
    // Bit 27 marks a posed request; the clip index and the time in seconds travel beside it. The
    // same bit must stay clear further down, when the model has no clip.
    EXPECT_NE(settings.flags & (1u << 27), 0u) << "the pane's request poses the mesh";
    EXPECT_EQ(settings.anim_clip, 0u);
    EXPECT_FLOAT_EQ(settings.anim_time, 0.5f);

    ASSERT_TRUE(set_clip_playing(s, w, true));
    EXPECT_TRUE(s.ticks.playback.playing);
    // Playing holds the frame pacer once. Each way of stopping has to give that hold back, or the
    // count would not return to 0 as it must after the next selection.
    EXPECT_EQ(s.frame_loop.pacer.retains(), 1);
    EXPECT_EQ(animation_note(s), "Ray tracing pauses while a pose is applied \xC2\xB7 frame 0 restores it");
    select_anim_clip(s, w, 1);
    EXPECT_FALSE(s.ticks.playback.playing) << "selecting a clip stops playback";
    EXPECT_EQ(s.frame_loop.pacer.retains(), 0) << "and lets the frame pacer go";
    // 4 s times 30 is 120, so the range follows the duration and not the 31 stored frames. The
    // playhead goes back to 0 with the new clip.
    EXPECT_EQ(s.ticks.playback.timing.end, 120);
    EXPECT_EQ(s.anim_time, 0);
    // Two clips have the indices 0 and 1, so 2 is the first index out of range; the selection must
    // stay as it was and not be held to the last clip.
    select_anim_clip(s, w, 2);
    EXPECT_EQ(s.current_clip, 1) << "an index beyond the clips is ignored";

    // A model without clips: no clip, nothing to play, no posed request.
    s.scene = tetrahedron();
    sync_anim_clips(s, w);
    EXPECT_EQ(s.current_clip, -1);
    EXPECT_FALSE(animated_clip_shown(s));
    EXPECT_FALSE(set_clip_playing(s, w, true));
    EXPECT_FALSE(s.ticks.playback.playing);
    // A fresh settings value is needed here: reusing the earlier one would carry its posed bit
    // into the check.
    wire::RenderSettings still{};
    pose_settings_for_clip(s, still);
    EXPECT_EQ(still.flags & (1u << 27), 0u);
    EXPECT_EQ(animation_note(s), "");
    DestroyWindow(w);
}

// A looping play stands on the range's last frame for one frame and then
// starts again, also when its ticks come faster than its frames.
TEST(ClipTime, ALoopLeavesItsLastFrameWhenTicksAreShorterThanAFrame) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // The model's own clip lasts 1 s, so the range ends at frame 30, which is the time 1.0 that
    // the ticks below run into.
    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    s.file_path = L"C:\\models\\wave.glb";
    sync_anim_clips(s, w);
    ASSERT_EQ(s.ticks.playback.timing.end, 30) << "a 1 s clip at 30 frames a second";
    ASSERT_EQ(s.ticks.playback.timing.loop_mode, LoopMode::Loop);
    ASSERT_TRUE(set_clip_playing(s, w, true));
    auto tick = [&] {
        // Moving the last tick's time 17 ms into the past makes playback_tick see a step of that
        // length without waiting for it. The real time between the two calls adds a little, so the
        // results are compared with a tolerance.
        s.ticks.playback_last = now_seconds() - 0.017;
        playback_tick(s, w);
    };
    // From 0.99 the ticks reach 1.007, 1.024, 1.041 and 1.058. The first two lie before 1 + 1/30 =
    // 1.0333, so the playhead reads 1.0. The third passes it and wraps to 1.041 - 1.0333 = 0.0077,
    // and the fourth gives 0.0247. Dropping the overshoot at each tick would leave the playhead on
    // the last frame for good, as 17 ms is less than a frame.
    set_anim_time(s, 0.99);
    // Ticks of 17 ms; the frame after the end lasts 1/30 s.
    const double times[] = {1.0, 1.0, 0.041 - 1.0 / 30, 0.041 - 1.0 / 30 + 0.017};
    for (const double expected : times) {
        tick();
        EXPECT_NEAR(s.anim_time, expected, 2e-3);
    }
    // Stopped on the last frame and started again: the new play stands
    // there a whole frame of its own.
    set_anim_time(s, 0.99);
    tick();
    tick();
    // By now the play has run 0.024 s past the end. Were that carried into the new play, its first
    // tick would bring it to 0.041, more than 1/30, and wrap; starting from nothing it is at 0.017
    // and stays.
    set_clip_playing(s, w, false);
    ASSERT_TRUE(set_clip_playing(s, w, true));
    tick();
    // An exact comparison works here because the playhead is held at the end itself and does not
    // depend on the measured step.
    EXPECT_DOUBLE_EQ(s.anim_time, 1.0);
    set_clip_playing(s, w, false);
    DestroyWindow(w);
}

// A track counts when it is enabled, is not the clip's own layer, and has a curve for something
// other than a camera whose keys differ in value. The pane must also show a model. Each row that
// expects false breaks one of these conditions.
TEST(ClipTime, OtherTracksAnimateMoreThanCamerasOnlyWhenAKeyedValueChanges) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // Keys are set at 0.5 s, 1.0 s, 1.5 s and so on, all on the same property and index 0, so the
    // rows differ in the target kind and the values alone. An empty list makes a curve without
    // keys.
    auto curve_of = [](uint8_t kind, std::initializer_list<float> values) {
        Curve c = make_curve(kind, 0, kPropTx);
        float t = 0;
        for (float v : values) c.set_key(make_key(t += 0.5f, v));
        return c;
    };
    struct Case {
        const char* what;
        std::vector<Curve> curves;
        // The booleans in each row stand in the order enabled, clip_layer, model, animates; the
        // last one is the expected answer.
        bool enabled = true, clip_layer = false, model = true;
        bool animates;
    };
    const Case cases[] = {
        {"no keys", {curve_of(kTargetObject, {})}, true, false, true, false},
        {"one key", {curve_of(kTargetObject, {2})}, true, false, true, false},
        {"keys of one value", {curve_of(kTargetObject, {2, 2, 2})}, true, false, true, false},
        {"a changing object curve", {curve_of(kTargetObject, {2, 2, 3})}, true, false, true, true},
        {"a changing bone curve", {curve_of(kTargetBone, {0, 1})}, true, false, true, true},
        {"a changing camera curve", {curve_of(kTargetCamera, {0, 1})}, true, false, true, false},
        {"a camera and a steady object",
         {curve_of(kTargetCamera, {0, 1}), curve_of(kTargetObject, {4, 4})}, true, false, true, false},
        {"a camera and a moving control",
         {curve_of(kTargetCamera, {0, 1}), curve_of(kTargetControl, {0, 1})}, true, false, true, true},
        {"a disabled track", {curve_of(kTargetObject, {0, 1})}, false, false, true, false},
        {"the clip's own keys", {curve_of(kTargetBone, {0, 1})}, true, true, true, false},
        {"not a model pane", {curve_of(kTargetObject, {0, 1})}, true, false, false, false},
    };
    for (const Case& c : cases) {
        s.content_kind = c.model ? ContentKind::model : ContentKind::picture;
        // The layer is an empty track and shares just its name with the track built below. That is
        // enough for the track to count as the clip's own keys, which the shown clip already
        // plays.
        s.anim.clip_keys_layer = make_track("Walk keys");
        Track track = make_track(c.clip_layer ? "Walk keys" : "Mine");
        track.enabled = c.enabled;
        track_curves(track) = c.curves;
        // The single track replaces the previous case's, so no keys are left over from one row to
        // the next.
        s.animation.tracks = {track};
        EXPECT_EQ(other_tracks_animate_more_than_cameras(s), c.animates) << c.what;
    }
    DestroyWindow(w);
}

}  // namespace

namespace {

// Looks for an exact name. The tests use it as the condition to wait for, because a clip's keys
// reach the timeline some time after they were asked for.
bool holds_track(const tarnwick::dopus::ViewerState& s, const std::string& name) {
    for (const tarnwick::Track& t : s.animation.tracks)
        if (t.name == name) return true;
    return false;
}

TEST(ClipTime, TheSelectedClipsKeysComeToTheTimelineUnlessFromScratch) {
    using namespace tarnwick::dopus;
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    sync_anim_clips(s, w);
    // Selecting the clip starts the fetch, and its result is adopted while messages are pumped, so
    // the track cannot be expected straight after the sync. Afterwards held_clip names the clip
    // whose keys are held, and fetch_clip is back at -1.
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return holds_track(s, "Imported: wave"); }, 20000));
    EXPECT_EQ(s.anim.held_clip, 0);
    EXPECT_EQ(s.anim.fetch_clip, -1);

    // Switching to keys from scratch takes the imported track off the timeline at once. Switching
    // back starts a new fetch, which is why the test has to wait again after that call.
    set_keys_from_scratch(s, w, true);
    EXPECT_FALSE(holds_track(s, "Imported: wave"));
    request_clip_keys(s, w);
    EXPECT_EQ(s.anim.fetch_clip, -1) << "nothing is fetched while keys start from scratch";
    set_keys_from_scratch(s, w, false);
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return holds_track(s, "Imported: wave"); }, 20000));

    // A fetch that lands after another model was shown is dropped.
    set_keys_from_scratch(s, w, true);
    set_keys_from_scratch(s, w, false);
    // The fetch just started carries the old generation as its ticket. Raising the number before
    // any message is pumped makes that result stale by the time it is handled.
    ++s.anim.model_generation;
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return s.anim.fetch_clip == -1; }, 20000));
    // The condition never holds, so this pumps for the full 200 ms. It gives a wrongly adopted
    // track time to appear before the test says that there is none.
    tarnwick::dopus::testing::pump_until([] { return false; }, 200);
    EXPECT_FALSE(holds_track(s, "Imported: wave"));
    DestroyWindow(w);
}

// The clip-keys handler takes a result only while it still fits the shown
// model; any other result leaves the tracks as they were.
TEST(ClipTime, ClipKeysAreAdoptedOnlyWhileTheyFitTheModel) {
    using namespace tarnwick::dopus;
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const Scene model = rigged_tetrahedron();
    tarnwick::Timeline converted;
    // The clip is converted directly here, without the job, which gives the cases a ready result
    // to alter. It has to have curves, or the case without channels would not differ from the one
    // that fits.
    import_clip_as_track(model, 0, converted);
    ASSERT_EQ(converted.size(), 1u);
    ASSERT_FALSE(track_curves(converted[0]).empty());

    enum Change { none, frames_changed, other_model, from_scratch, name_taken, no_clip, no_channels, picture };
    struct Case {
        const char* what;
        Change change;
        bool adopted;
    };
    const Case cases[] = {
        {"a result that fits", none, true},
        {"the clip's frame count changed meanwhile", frames_changed, false},
        {"another model was shown since", other_model, false},
        {"keys from scratch is on", from_scratch, false},
        {"a track of that name exists", name_taken, false},
        {"the clip is not the model's", no_clip, false},
        {"the track has no channels", no_channels, false},
        {"the pane shows a picture", picture, false},
    };
    // Each round rebuilds the state the handler reads, as though a fetch of clip 0 were under way,
    // and then spoils at most one thing. A refusal can therefore be put down to that one change.
    for (const Case& c : cases) {
        s.scene = model;
        s.content_kind = c.change == picture ? ContentKind::picture : ContentKind::model;
        s.current_clip = 0;
        s.animation.tracks = {make_track("Walk")};
        if (c.change == name_taken) s.animation.tracks.push_back(converted[0]);
        s.anim.clip_keys_layer = make_track("");
        s.anim.held_clip = -1;
        s.anim.fetch_clip = 0;
        s.anim.keys_from_scratch = c.change == from_scratch;
        s.anim.bake_on_arrival = false;
        const size_t tracks_before = s.animation.tracks.size();

        auto result = std::make_unique<ClipKeysResult>();
        // The ticket has to equal the model generation in force; one less stands for a fetch begun
        // for the model shown before.
        result->ticket = s.anim.model_generation - (c.change == other_model ? 1 : 0);
        // The model has a single clip, so 3 is no index of its list and must be refused before it
        // is used as one.
        result->clip = c.change == no_clip ? 3 : 0;
        // The stamp is the frame count the clip had when its keys were made. One frame of
        // difference is enough to show that the clip has changed since, and its keys no longer
        // belong to it.
        result->clip_stamp = int32_t(model.clips[0].frame_count) + (c.change == frames_changed ? 1 : 0);
        // The skeleton's key matches in every case here, so it never causes a refusal in this
        // test. Skeletons that change are tested separately below.
        result->skeleton = skeleton_key_of(model.bones, model.z_up != 0);
        result->keys = c.change == no_channels ? make_track(converted[0].name) : converted[0];
        // The result is put into the box and the handler is called directly, so the outcome can be
        // checked at once without pumping messages.
        s.clip_keys_box->put(std::move(result));
        adopt_clip_keys(s, w);

        EXPECT_FALSE(s.clip_keys_box->take()) << c.what << ": the result is taken in every case";
        // That result is for clip 3 while the pending fetch is for clip 0, so nothing is said here
        // about whether clip 0's fetch has ended.
        if (c.change != no_clip) {
            EXPECT_EQ(s.anim.fetch_clip, -1) << c.what << ": the fetch of its clip ended";
        }
        if (c.adopted) {
            ASSERT_EQ(s.animation.tracks.size(), tracks_before + 1) << c.what;
            // The new track is put before the others, so "Walk" moves from index 0 to index 1.
            // When a result is refused, "Walk" must still be at index 0.
            EXPECT_EQ(s.animation.tracks[0].name, "Imported: wave") << c.what << ": the keys go in front";
            EXPECT_EQ(s.anim.clip_keys_layer.name, "Imported: wave") << c.what;
            EXPECT_EQ(s.anim.held_clip, 0) << c.what;
        } else {
            EXPECT_EQ(s.animation.tracks.size(), tracks_before) << c.what;
            EXPECT_EQ(s.animation.tracks[0].name, "Walk") << c.what;
            EXPECT_EQ(s.anim.held_clip, -1) << c.what;
        }
    }

    // Baked on arrival: the keys go into the edited clip over the clip
    // they came from, which is then the one shown; the layer holds nothing.
    s.scene = model;
    s.content_kind = ContentKind::model;
    s.current_clip = 0;
    s.animation.tracks.clear();
    s.anim.clip_keys_layer = make_track("");
    s.anim.held_clip = -1;
    s.anim.keys_from_scratch = false;
    s.anim.bake_on_arrival = true;
    // An empty record means that no edited clip exists yet, so the bake has to add one: the model
    // goes from one clip to two.
    s.file_records.edited_clip = {};
    // A range of 10 s with the playhead at 8 s, past the clip's own second.
    TimelineSettings range = clip_timeline(model.clips[0]);
    // 300 frames at 30 a second are 10 s, so 8 s is a valid playhead in this range but not in the
    // clip's own, which ends at 1 s. Falling back to the clip's range during the bake would move
    // the playhead.
    range.end = range.preview_end = 300;
    apply_timeline_settings(s.ticks, s.display_panel, range, transport_facts(s));
    set_anim_time(s, 8);
    auto result = std::make_unique<ClipKeysResult>();
    result->ticket = s.anim.model_generation;
    result->clip = 0;
    result->clip_stamp = int32_t(model.clips[0].frame_count);
    result->skeleton = skeleton_key_of(model.bones, model.z_up != 0);
    result->keys = converted[0];
    s.clip_keys_box->put(std::move(result));
    adopt_clip_keys(s, w);
    EXPECT_FALSE(s.anim.bake_on_arrival);
    EXPECT_EQ(s.anim.held_clip, -1);
    EXPECT_TRUE(s.anim.clip_keys_layer.name.empty());
    ASSERT_EQ(s.animation.tracks.size(), 1u);
    ASSERT_EQ(s.scene.clips.size(), 2u);
    ASSERT_GE(s.current_clip, 0);
    EXPECT_EQ(s.scene.clips[size_t(s.current_clip)].name, "Edited: wave");
    // The record's base is an index into the model's clips. Looking the clip up through it checks
    // the link to the original without assuming where the baked clip was put.
    EXPECT_EQ(s.scene.clips[size_t(s.file_records.edited_clip.base)].name, "wave");
    EXPECT_EQ(s.display_panel.motion.clips.size(), 2u) << "the panel lists the baked clip";
    EXPECT_DOUBLE_EQ(s.anim_time, 8.0) << "the playhead stays where the range in force allows";

    // The edited clip asks for the keys of the clip it was baked over, which
    // the timeline holds already: nothing is fetched.
    request_clip_keys(s, w);
    EXPECT_EQ(s.anim.fetch_clip, -1);
    DestroyWindow(w);
}

// The rigged tetrahedron with a bone "mid" between its root and tip; the
// clip lifts the middle bone and slides the tip.
tarnwick::Scene three_bone_model() {
    using namespace tarnwick;
    Scene m = rigged_tetrahedron();
    // Both new bones start as copies of the old tip, so they keep its other settings. The middle
    // bone takes index 1 and the tip moves to index 2 with index 1 as its parent.
    Bone mid = m.bones[1];
    mid.name = "mid";
    mid.rest.translation = {0, 0.4f, 0};
    // The inverse bind undoes the 0.4 that the rest pose adds along y, so the middle bone leaves
    // the mesh alone while it is at rest.
    mid.inverse_bind.m[13] = -0.4f;
    Bone tip = m.bones[1];
    tip.parent = 1;
    tip.rest.translation = {0, 0.4f, 0};
    m.bones = {m.bones[0], mid, tip};
    // Influences refer to bones by index, and 1 used to be the tip. Without this step the vertices
    // that followed the tip would follow the middle bone.
    for (SkinInfluence& i : m.skin.write())
        if (i.bones[0] == 1) i.bones[0] = 2;
    AnimClip& clip = m.clips[0];
    std::vector<BonePose>& poses = clip.poses.write();
    // Poses lie in one flat list, frame after frame, with one pose per bone in bone order. The old
    // list has two per frame and must go completely, or the three per frame would be read out of
    // step.
    poses.clear();
    for (uint32_t f = 0; f < clip.frame_count; ++f) {
        poses.push_back(m.bones[0].rest);
        BonePose lifted = mid.rest;
        // The two bones move along different axes, so keys given to the wrong bone show up. At
        // frame 10 the middle bone is at y = 0.4 + 0.2 = 0.6 and the tip at x = 0.1.
        lifted.translation.y += 0.02f * float(f);
        poses.push_back(lifted);
        BonePose slid = tip.rest;
        slid.translation.x = 0.01f * float(f);
        poses.push_back(slid);
    }
    return m;
}

// The shown clip's keys are made on a job; when the skeleton changes while
// they are on their way, the keys that land are the clip's keys on the
// skeleton shown (they once landed with the old skeleton's bone indices:
// the middle bone's lift on the tip, the tip's slide on no bone).
TEST(ClipTime, ClipKeysMadeForAnEarlierSkeletonNeverLandOnTheShownOne) {
    using namespace tarnwick::dopus;
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    enum Change { bone_removed, file_bones_restored };
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"the middle bone was removed", bone_removed},
        {"Clear all gave the model its file's two bones back", file_bones_restored},
    };
    for (const auto& c : cases) {
        s.scene = three_bone_model();
        s.content_kind = ContentKind::model;
        s.animation.tracks.clear();
        const Scene file = rigged_tetrahedron();
        AsReadRig& read = s.rig.as_read;
        read = AsReadRig{};
        // This case needs the two bones as the file gave them, kept beside a scene that now has
        // three, so that restoring really changes the skeleton. The other case leaves the kept
        // state empty.
        if (c.change == file_bones_restored) {
            read.bones = file.bones;
            read.clips = file.clips;
            read.skin = file.skin;
            read.vertex_count = s.scene.positions.size();
            read.in_model_pane = true;
        }
        sync_anim_clips(s, w);
        ASSERT_GE(s.anim.fetch_clip, 0) << c.what;
        // The job's keys wait in the slot; their notice is not handled
        // until the skeleton has changed.
        const auto waiting = [&] { return s.clip_keys_box->latest.load() != nullptr; };
        // Sleeping instead of pumping is essential: pumping would hand the waiting notice to the
        // window, and the keys would be adopted while the three bones are still there.
        for (int i = 0; i < 20000 && !waiting(); ++i) Sleep(1);
        ASSERT_TRUE(waiting()) << c.what;
        if (c.change == bone_removed)
            ASSERT_TRUE(remove_selected_bone(s, w, 1)) << c.what;
        else
            ASSERT_TRUE(restore_loaded_model(s, w)) << c.what;
        // Both ways leave two bones, so an index of 2 in the waiting keys no longer names a bone,
        // and index 1 now means the tip.
        ASSERT_EQ(s.scene.bones.size(), 2u) << c.what;

        ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return holds_track(s, "Imported: wave"); }, 20000))
            << c.what << ": the shown clip's keys never came";
        ASSERT_GE(s.current_clip, 0);
        tarnwick::Timeline expected;
        // The keys to expect are converted from the scene as it stands now, after the change, and
        // not from the three bones the job saw.
        import_clip_as_track(s.scene, s.current_clip, expected);
        ASSERT_EQ(expected.size(), 1u) << c.what;
        const tarnwick::Track& shown = s.animation.tracks[0];
        ASSERT_EQ(shown.name, "Imported: wave") << c.what;
        for (const tarnwick::Curve& curve : track_curves(shown))
            EXPECT_LT(size_t(curve_index(curve)), s.scene.bones.size()) << c.what << ": a key on no bone";
        // Comparing whole tracks also catches keys whose index is in range but belongs to another
        // bone, which the bound above would let through.
        EXPECT_TRUE(shown == expected[0]) << c.what << ": the keys are not the shown skeleton's";
        EXPECT_EQ(current_clip_track(s), 0) << c.what;
        // Lets a fetch that is still running end before the next case swaps the model, so that its
        // result does not land there.
        tarnwick::dopus::testing::pump_until([&] { return s.anim.fetch_clip == -1; }, 20000);
    }
    s.rig.as_read = AsReadRig{};
    DestroyWindow(w);
}

// When the shown clip moves the model, and when it must be drawn posed.
TEST(ClipTime, WhenTheShownClipMovesAndNeedsFrames) {
    using namespace tarnwick::dopus;
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    Track keyed = make_track("Walk");
    track_curves(keyed).push_back(Curve{});
    // A single key is enough for the cases with other keys, which ask whether the user has keys at
    // all and not whether their values change.
    track_curves(keyed)[0].set_key(make_key(0.5f, 1.0f));
    struct Case {
        const char* what;
        bool clip_shown, from_scratch, in_use, other_keys, bones_only, held;
        double time;
        // moves says whether the shown clip drives the model at all; needs says whether it has to
        // be drawn posed at this time. A clip at time 0 moves the model but needs no posed frame,
        // unless there is no mesh or a pose is held.
        bool moves, needs;
    };
    const Case cases[] = {
        {"no clip shown", false, false, false, true, false, false, 1, false, false},
        {"a clip at its start", true, false, false, false, false, false, 0, true, false},
        {"a clip past its start", true, false, false, false, false, false, 0.5, true, true},
        {"a clip, keys from scratch", true, true, false, true, false, false, 0.5, false, false},
        {"a clip of bones only at its start", true, false, false, false, true, false, 0, true, true},
        {"a held pose at the start", true, false, false, false, false, true, 0, true, true},
        {"the clip in use without other keys", true, false, true, false, false, false, 0.5, false, false},
        {"the clip in use under other keys", true, false, true, true, false, false, 0, true, true},
    };
    for (const Case& c : cases) {
        s.scene = rigged_tetrahedron();
        if (c.bones_only) s.scene.positions.clear();
        if (!c.clip_shown) s.scene.clips.clear();
        s.content_kind = ContentKind::model;
        s.current_clip = c.clip_shown ? 0 : -1;
        s.anim.keys_from_scratch = c.from_scratch;
        // Index 0 is also the shown clip. While that clip is in use it moves nothing by itself,
        // but with other keys on the timeline it both moves and needs frames, even at time 0.
        s.anim.clip_in_use = c.in_use ? 0 : -1;
        s.anim.pose_held = c.held;
        // The layer has no name, so the "Walk" track cannot be taken for the clip's own keys and
        // counts as the user's.
        s.anim.clip_keys_layer = make_track("");
        s.animation.tracks.clear();
        if (c.other_keys) s.animation.tracks.push_back(keyed);
        s.anim_time = c.time;
        EXPECT_EQ(shown_animation_moves(s), c.moves) << c.what;
        EXPECT_EQ(animation_needs_frames(s), c.needs) << c.what;
    }
    DestroyWindow(w);
}

}  // namespace

namespace {

using namespace tarnwick::dopus;

// Presses the middle of the button. SendMessage returns after the window has handled each message,
// so the caller can check the effect right away.
void click_button(HWND w, const ::tarnwick::ui::Rect& r) {
    const int32_t x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    tarnwick::dopus::testing::send_move(w, 0, x, y);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, tarnwick::dopus::testing::at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, tarnwick::dopus::testing::at(x, y));
}

// A button's rectangle comes from the panel's layout, so this has to run after a change of size or
// of what is docked, and before a rectangle is read for a click. The client area starts at 0, 0,
// which makes right and bottom its width and height.
void lay_out(tarnwick::dopus::testing::HiddenViewer& v) {
    RECT client{};
    GetClientRect(v.w, &client);
    v.s.display_panel.layout(client.right, client.bottom);
}

// "Clip to keys" on the docked timeline of a real window, pressed with the
// mouse: the clip's converted keys stay on the timeline as the user's own,
// the layer lets them go and the edited clip baked from them plays. The
// button is live only while an animated clip of a rigged model shows.
TEST(ClipTime, ClipToKeysMakesTheClipsKeysTheTimelinesOwn) {
    tarnwick::dopus::testing::HiddenViewer v;
    ViewerState& s = v.s;
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = s.display_panel;

    // Which models make the button live.
    const struct {
        const char* what;
        Scene model;
        bool live;
    } cases[] = {
        {"a rigged model with a clip", rigged_tetrahedron(), true},
        {"a model without clips", tetrahedron(), false},
        {"a clip without bones to key", [] {
             Scene m = rigged_tetrahedron();
             m.bones.clear();
             return m;
         }(), false},
    };
    for (const auto& c : cases) {
        s.scene = c.model;
        s.content_kind = ContentKind::model;
        sync_anim_clips(s, v.w);
        ASSERT_NE(p.tc.clip_to_keys, nullptr);
        // The state is read directly after the sync, without a layout or a wait: selecting the
        // model's clips is what must switch the button on or off.
        EXPECT_EQ(p.tc.clip_to_keys->enabled, c.live) << c.what;
    }

    s.scene = rigged_tetrahedron();
    s.content_kind = ContentKind::model;
    s.file_path = L"wave.glb";
    sync_anim_clips(s, v.w);
    // The clip's keys must be on the timeline before the press, because this test is about keys
    // that are already there changing owner and not about keys that are fetched first.
    ASSERT_TRUE(tarnwick::dopus::testing::pump_until([&] { return holds_track(s, "Imported: wave"); }, 20000));
    ASSERT_GE(current_clip_track(s), 0);
    ASSERT_TRUE(p.available(511));
    p.toggle_popup(511);
    lay_out(v);
    ASSERT_TRUE(p.timeline_docked);
    const ::tarnwick::ui::Button* button = p.tc.clip_to_keys;
    ASSERT_TRUE(button->enabled);
    ASSERT_FALSE(button->rect.empty()) << "the docked timeline does not show the button";

    click_button(v.w, button->rect);
    EXPECT_TRUE(holds_track(s, "Imported: wave")) << "the keys left the timeline";
    // Still one track: the imported keys are handed over and not copied. With the layer's name
    // empty, no track is the clip's own any more, so current_clip_track gives -1.
    EXPECT_EQ(s.animation.tracks.size(), 1u);
    EXPECT_TRUE(s.anim.clip_keys_layer.name.empty()) << "the layer still holds the clip";
    EXPECT_EQ(s.anim.held_clip, -1);
    EXPECT_EQ(current_clip_track(s), -1);
    ASSERT_GE(s.current_clip, 0);
    EXPECT_EQ(s.scene.clips[size_t(s.current_clip)].name, "Edited: wave") << "the baked clip does not play";
    EXPECT_EQ(s.scene.clips[size_t(s.file_records.edited_clip.base)].name, "wave");

    // A second press finds the keys on the timeline already: nothing more
    // is fetched and the clips stay as they are.
    lay_out(v);
    // The rectangle is read again after the new layout, in case the baked clip moved the button. A
    // second bake would show as a third clip, and a second import as another track.
    click_button(v.w, p.tc.clip_to_keys->rect);
    EXPECT_EQ(s.anim.fetch_clip, -1);
    EXPECT_EQ(s.scene.clips.size(), 2u);
    EXPECT_EQ(s.animation.tracks.size(), 1u);
}

}  // namespace

namespace {

// Two fetches in flight across a change of model: whichever lands last,
// the slot keeps the keys of the model shown later (the earlier model's
// late keys once replaced them, and the shown model's keys never came).
TEST(ClipTime, AnEarlierModelsLateKeysNeverReplaceALaterModels) {
    using namespace tarnwick::dopus;
    // Tickets grow with the model generation, so the higher one belongs to the model shown later.
    // With 5 and then 4, the late 4 must not push out the waiting 5. Equal tickets come from the
    // same model, and the check does not tell which of the two results stays.
    const struct {
        uint64_t first, second, kept;
    } cases[] = {{4, 5, 5}, {5, 4, 5}, {5, 5, 5}};
    for (const auto& c : cases) {
        ClipKeysBox box;
        for (const uint64_t ticket : {c.first, c.second}) {
            auto r = std::make_unique<ClipKeysResult>();
            r->ticket = ticket;
            box.put(std::move(r));
        }
        const std::unique_ptr<ClipKeysResult> taken = box.take();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->ticket, c.kept) << c.first << " then " << c.second;
        // The first take empties the slot, so the result that lost is not handed out afterwards.
        EXPECT_EQ(box.take(), nullptr);
    }
}

}  // namespace
