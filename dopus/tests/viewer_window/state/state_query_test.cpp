// The state query (0x1400) read back against the window's own state: the
// pane's frames and counters, the grab probe, playback, the rig handles,
// the gizmo, the picked object's box on screen, the cameras the pane
// renders with and the digests; a picture pane writes its own fields and
// leaves the model's as the caller set them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/viewer/registry.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/anim/anim_document.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace f = state_record;

ViewerStateRecord query(HWND w) {
    ViewerStateRecord r = blank_state_record();
    EXPECT_EQ(send_viewer_request(w, kStateQueryMessage, 0, &r), 1);
    return r;
}

int32_t i32(const ViewerStateRecord& r, uint32_t at) { return state_field<int32_t>(r, at); }
float f32(const ViewerStateRecord& r, uint32_t at) { return state_field<float>(r, at); }

TEST(StateQuery, AModelPaneReadsBackAsTheWindowHoldsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.pointer.picked_object = 0;
    s.scene.bones.resize(2);
    s.scene.bones[0].name = "hips";
    s.scene.bones[1].name = "a bone whose name is longer than its entry";
    // The pane's frames and counters.
    PaneFrameState& p = s.pane_frame;
    p.frame_shown = true;
    p.frame_from_gpu = true;
    p.moving_frames = 17;
    p.sample_changes = 3;
    p.moving_samples = 8;
    p.low_frame_rate = 1;
    for (double ms : {20.0, 25.0, 30.0, 40.0, 50.0}) p.intervals[size_t(p.interval_count++)] = ms;
    FrameRecord frame;
    frame.passes = 5;
    p.records.push_back(frame);
    // The last grab probe.
    GrabProbe& g = s.pointer.last_probe;
    g.started = true;
    g.press_message_time = 1000;
    g.press_tick = 1012;
    g.press_time = 10.0;
    g.moved_frame_time = 10.25;
    g.moved_frame_ms = 31.5;
    g.moved_frame_samples = 4;
    g.travel = 9;
    // Playback at frame 15 of a 0..60 range at 30 frames a second.
    s.ticks.playback.timing.start = 0;
    s.ticks.playback.timing.end = 60;
    s.ticks.playback.timing.fps = 30;
    s.ticks.playback.time = 0.5;
    s.anim_time = 0.5;
    s.ticks.playback.playing = true;
    s.ticks.playback.direction = -1;
    // The rig handles while light 1 is aimed.
    s.handles.light_editing = 1;
    s.handles.aimed_light = 1;
    s.armed_light = 2;
    s.handles.pick_pivot = true;
    s.handles.manual_rig = true;
    s.scene_tree_state.selected_special_row = kCameraRowCode + 1;
    s.panel_drag = true;
    s.display_panel.open_card = 29;
    s.display_panel.timeline_docked = true;
    s.opened_script_path = L"C:\\scripts\\turn.twds";
    s.handles.capture_places.places.resize(3);

    const ViewerStateRecord r = query(v.w);
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    ASSERT_GT(w, 0u);
    ASSERT_GT(h, 0u);
    const struct {
        const char* field;
        uint32_t at;
        int32_t want;
    } ints[] = {
        {"model_shown", f::kModelShown, 1},
        {"frame_shown", f::kFrameShown, 1},
        {"frame_from_gpu", f::kFrameFromGpu, 1},
        {"frame_passes", f::kFramePasses, 5},
        {"moving_frames", f::kMovingFrames, 17},
        {"sample_changes", f::kSampleChanges, 3},
        {"moving_samples", f::kMovingSamples, 8},
        {"low_frame_rate", f::kLowFrameRate, 1},
        {"render_requests", f::kRenderRequests, int32_t(render_service().request_count())},
        {"probe_done", f::kProbeDone, 1},
        {"probe_wait_ms", f::kProbeWaitMs, 12},
        {"probe_frame_samples", f::kProbeFrameSamples, 4},
        {"probe_travel", f::kProbeTravel, 9},
        {"play_pending", f::kPlayPending, 1},
        {"frame_index", f::kFrameIndex, 15},
        {"anim_frame", f::kAnimFrame, 15},
        {"playback start", f::kPlayback, 0},
        {"playback end", f::kPlayback + 4, 60},
        {"playback rate", f::kPlayback + 8, 30},
        {"playback_flag", f::kPlaybackFlag, 1},
        {"playback_byte", f::kPlaybackByte, 1},
        {"sequence_frame", f::kSequenceFrame, -1},
        {"chosen_rig_light", f::kChosenRigLight, 1},
        {"rig_handles_visible", f::kRigHandlesVisible, rig_handles_shown(s) ? 1 : 0},
        {"pending_light", f::kPendingLight, 2},
        {"pivot_pick", f::kPivotPick, 1},
        {"manual_rig", f::kManualRig, 1},
        {"selected_row", f::kSelectedRow, kCameraRowCode + 1},
        {"overlay_flag", f::kOverlayFlag, 1},
        {"panel_drag", f::kPanelDrag, 1},
        {"picked_object_index", f::kPickedObjectIndex, 0},
        {"bone_count", f::kBoneCount, 2},
        {"pane width", f::kPaneSize, int32_t(w)},
        {"pane height", f::kPaneSize + 4, int32_t(h)},
        {"first_weighted_row", f::kFirstWeightedRow, -1},
        {"active_card", f::kActiveCard, 29},
        {"timeline_shown", f::kTimelineShown, 1},
        {"timeline_docked", f::kTimelineDocked, 1},
        {"capture_entries", f::kCaptureEntries, 3},

    };
    for (const auto& c : ints) EXPECT_EQ(i32(r, c.at), c.want) << c.field;
    EXPECT_FLOAT_EQ(f32(r, f::kFramesPerSecond), float(frames_per_second(p)));
    EXPECT_FLOAT_EQ(f32(r, f::kProbeIntervals + 12), 250.0f) << "press to the moved frame";
    EXPECT_EQ(f32(r, f::kProbeIntervals), -1.0f) << "an instant this window does not take";
    EXPECT_FLOAT_EQ(f32(r, f::kProbeFrameMs), 31.5f);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(r.bytes + f::kScriptPath)), u"C:\\scripts\\turn.twds");

    for (int32_t light = 0; light < 3; ++light) {
        SCOPED_TRACE(light);
        float x = 0, y = 0;
        Vec2 pin{};
        ASSERT_TRUE(rig_light_handle(s, light, w, h, x, y, pin));
        const bool pinned = pin.x != 0 || pin.y != 0;
        EXPECT_FLOAT_EQ(f32(r, f::kRigHandleX + 4 * light), x);
        EXPECT_FLOAT_EQ(f32(r, f::kRigHandleY + 4 * light), y);
        EXPECT_EQ(i32(r, f::kRigHandleInside + 4 * light), pinned ? 0 : 1);
        EXPECT_EQ(i32(r, f::kRigHandlePinned + 4 * light), pinned ? 1 : 0);
    }

    // The gizmo on the picked box.
    const GizmoFrame gizmo = gizmo_frame(s, v.w);
    ASSERT_TRUE(gizmo.valid);
    const RECT rect = gizmo_rect(s, v.w);
    EXPECT_EQ(i32(r, f::kGizmoValid), 1);
    EXPECT_EQ(i32(r, f::kGizmoRectSet), 1);
    EXPECT_FLOAT_EQ(f32(r, f::kGizmoOrigin), gizmo.layout.origin_x);
    EXPECT_FLOAT_EQ(f32(r, f::kGizmoOrigin + 4), gizmo.layout.origin_y);
    const int32_t sides[4] = {rect.left, rect.top, rect.right, rect.bottom};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(i32(r, f::kGizmoRect + 4 * k), sides[k]);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(f32(r, f::kGizmoTipX + 4 * k), gizmo.layout.origin_x + gizmo.layout.axis_dx[k]);
        EXPECT_FLOAT_EQ(f32(r, f::kGizmoTipY + 4 * k), gizmo.layout.origin_y + gizmo.layout.axis_dy[k]);
    }
    EXPECT_EQ(i32(r, f::kDraggedGizmoHandle), -1) << "no gizmo drag runs";

    // The picked box: its centre, size and a projected corner.
    const Bounds box = object_world_bounds(s, 0);
    EXPECT_FLOAT_EQ(f32(r, f::kPickedPartCentre + 4), (box.min_y + box.max_y) / 2);
    EXPECT_FLOAT_EQ(f32(r, f::kPickedPartSize), box.max_x - box.min_x);
    float cx = 0, cy = 0;
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, w, h), w, h, Vec3{box.max_x, box.min_y, box.max_z}, cx, cy));
    EXPECT_FLOAT_EQ(f32(r, f::kPickedPartCornerX + 4 * 5), cx);
    EXPECT_FLOAT_EQ(f32(r, f::kPickedPartCornerY + 4 * 5), cy);
    EXPECT_EQ(i32(r, f::kPickedPartCornerVisible + 4 * 5), 1);

    // The camera the pane renders with: the eye at 3252, the target at 3268.
    const Camera orbit = orbit_camera_for(s, w, h);
    EXPECT_FLOAT_EQ(f32(r, f::kRenderCamera), orbit.eye.x);
    EXPECT_FLOAT_EQ(f32(r, f::kRenderCamera + 8), orbit.eye.z);
    EXPECT_FLOAT_EQ(f32(r, f::kRenderCamera + 16), orbit.target.x);
    EXPECT_FLOAT_EQ(f32(r, f::kRenderCameraFov), view_camera_for(s, w, h).fov_y_radians);

    // The bone digest is over 24-byte name entries: a name past 23 bytes
    // is cut, so renaming its tail does not change the digest, renaming its
    // head does.
    const uint64_t digest = state_field<uint64_t>(r, f::kBoneDigest);
    EXPECT_NE(digest, 0u);
    s.scene.bones[1].name = "a bone whose name is longer than anything";
    EXPECT_EQ(state_field<uint64_t>(query(v.w), f::kBoneDigest), digest);
    s.scene.bones[1].name = "b bone";
    EXPECT_NE(state_field<uint64_t>(query(v.w), f::kBoneDigest), digest);
    EXPECT_EQ(state_field<uint64_t>(r, f::kPoseDigest), 0u) << "no pose is edited";

    // Weight painting: the bone in hand and the brush.
    s.weight_painting = true;
    s.painting.hand.bone = 1;
    s.painting.hand.brush.strength = 0.25f;
    const ViewerStateRecord paint = query(v.w);
    EXPECT_EQ(i32(paint, f::kWeightPaint), 1);
    EXPECT_EQ(i32(paint, f::kBrushBone), 1);
    EXPECT_FLOAT_EQ(f32(paint, f::kBrush + 4), 0.25f) << "the brush's strength";
    EXPECT_EQ(i32(paint, f::kPaintDraftMissing), 1);
    s.weight_painting = false;
}

TEST(StateQuery, APicturePaneWritesItsOwnFieldsOnly) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture(s);
    s.opening.probed_width = 4000;
    s.opening.probed_height = 3000;
    s.ticks.image_animation.durations_ms = {40, 40, 80};
    s.ticks.image_animation.frame = 2;
    s.ticks.image_animation.playing = true;
    ViewerStateRecord r = blank_state_record();
    const float untouched = 123.5f;
    set_state_field<float>(r, f::kGizmoOrigin, untouched);
    set_state_field<float>(r, f::kRigHandleX, untouched);
    set_state_field<int32_t>(r, f::kModelTriangles, 77);
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
    EXPECT_EQ(i32(r, f::kImageValid), 1);
    EXPECT_EQ(i32(r, f::kImageWidth), 2);
    EXPECT_EQ(i32(r, f::kSourceWidth), 4000) << "the size the file states";
    EXPECT_EQ(i32(r, f::kSourceHeight), 3000);
    EXPECT_EQ(i32(r, f::kTrackCount), 3);
    EXPECT_EQ(i32(r, f::kTrackValue), 2);
    EXPECT_EQ(i32(r, f::kTrackFlag), 1);
    EXPECT_EQ(f32(r, f::kGizmoOrigin), untouched);
    EXPECT_EQ(f32(r, f::kRigHandleX), untouched);
    EXPECT_EQ(i32(r, f::kModelTriangles), 77);

    // Without a stated size the decoded one stands in.
    s.opening.probed_width = s.opening.probed_height = 0;
    EXPECT_EQ(i32(query(v.w), f::kSourceWidth), 2);
}

// The picked light's pose and handle points, and the keys over the
// timeline's tracks: the counts are added to what the caller put there.
TEST(StateQuery, ThePickedLightAndTheKeysAddToTheCallersCounts) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {0, 3, 0});
    s.pointer.picked_object = 1;
    Track track;
    Curve x = make_curve(kTargetObject, 0, kPropTx);
    x.set_key(make_key(1, 1));
    x.set_key(make_key(2, 3));
    track_curves(track) = {x};
    s.animation.tracks = {track, track};
    ViewerStateRecord r = blank_state_record();
    set_state_field<int32_t>(r, f::kLightHandleCount, 10);
    set_state_field<int32_t>(r, f::kTrackKeyCount, 100);
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
    Vec3 position, direction;
    ASSERT_TRUE(scene_light_pose(s, 1, position, direction));
    EXPECT_EQ(i32(r, f::kPickedLightValid), 1);
    EXPECT_FLOAT_EQ(f32(r, f::kPickedLightPosition + 4), position.y);
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    const std::vector<LightHandlePoint> points = light_handle_points(s, w, h);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(i32(r, f::kLightHandleCount), 10 + int32_t(points.size()));
    EXPECT_EQ(i32(r, f::kLightHandleKind), points[0].kind);
    EXPECT_EQ(i32(r, f::kLightHandlePointX), int32_t(std::lround(points[0].x)));
    EXPECT_EQ(i32(r, f::kTrackKeyCount), 104);

    EXPECT_EQ(i32(r, f::kPrintMeasured), 0);

    // A print check on show.
    s.display_panel.health_measured = true;
    s.display_panel.open_edges = 6;
    s.display_panel.shared_edges = 2;
    s.display_panel.model_volume = 8.5;
    s.pointer.picked_object = 0;  // the box carries no light
    const ViewerStateRecord box = query(v.w);
    EXPECT_EQ(i32(box, f::kPickedLightValid), 0);
    EXPECT_EQ(i32(box, f::kLightHandleCount), 0);
    EXPECT_EQ(i32(box, f::kPrintMeasured), 1);
    EXPECT_EQ(state_field<int64_t>(box, f::kPrintValues), 6);
    EXPECT_EQ(state_field<int64_t>(box, f::kPrintValues + 8), 2);
    EXPECT_EQ(state_field<double>(box, f::kPrintValues + 16), 8.5);
}

}  // namespace
