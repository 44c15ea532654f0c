// The state query (0x1400) read back against the window's own state: the
// pane's frames and counters, the grab probe, playback, the rig handles,
// the gizmo, the picked object's box on screen, the cameras the pane
// renders with and the digests, the weight card's brush, and a decode result
// waiting in the window's slot; a picture pane writes its own fields and
// leaves the model's as the caller set them.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/runs/run_queue.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/walk_ground.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/decode_file.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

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

// A terminated text field of the record, narrow or wide.
std::string name_at(const ViewerStateRecord& r, uint32_t at) { return reinterpret_cast<const char*>(r.bytes + at); }
std::u16string wide_at(const ViewerStateRecord& r, uint32_t at) {
    return reinterpret_cast<const char16_t*>(r.bytes + at);
}

struct IntRow {
    const char* field;
    uint32_t at;
    int32_t want;
};
struct FloatRow {
    const char* field;
    uint32_t at;
    float want;
};
void expect_rows(const ViewerStateRecord& r, std::initializer_list<IntRow> ints,
                 std::initializer_list<FloatRow> floats = {}) {
    for (const IntRow& c : ints) EXPECT_EQ(i32(r, c.at), c.want) << c.field;
    for (const FloatRow& c : floats) EXPECT_NEAR(f32(r, c.at), c.want, 1e-4f) << c.field;
}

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
    // The wheel zoomed scene camera 1's view, not yet looked through.
    s.camera_view.pending_zoom = 2;
    s.camera_view.pending_zoom_camera = 1;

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
        {"camera_track_zoom", f::kCameraTrackZoom, 1},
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
    {
        // The second box picked: its part is a node of its own, after the
        // first box's; a group or nothing picked, no part.
        s.pointer.picked_object = 1;
        EXPECT_GT(i32(query(v.w), f::kPickPart), 0);
        SceneObjectSource group;
        group.is_group = true;
        s.objects.push_back(group);
        s.pointer.picked_object = int32_t(s.objects.size() - 1);
        EXPECT_EQ(i32(query(v.w), f::kPickPart), -1);
        s.objects.pop_back();
        s.pointer.picked_object = -1;
        EXPECT_EQ(i32(query(v.w), f::kPickPart), -1);
        s.pointer.picked_object = 0;
        // The zoom taken: no camera waits for one.
        s.camera_view.pending_zoom = 1;
        EXPECT_EQ(i32(query(v.w), f::kCameraTrackZoom), -1);
        s.camera_view.pending_zoom = 2;
    }
    EXPECT_FLOAT_EQ(f32(r, f::kProbeIntervals + 12), 250.0f) << "press to the moved frame";
    EXPECT_EQ(f32(r, f::kProbeIntervals), -1.0f) << "an instant this window does not take";
    EXPECT_FLOAT_EQ(f32(r, f::kProbeFrameMs), 31.5f);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(r.bytes + f::kScriptPath)), u"C:\\scripts\\turn.twds");

    for (int32_t light = 0; light < 3; ++light) {
        SCOPED_TRACE(light);
        float x = 0, y = 0;
        Vec2 pin{};
        ASSERT_TRUE(rig_light_handle(s, light, pane_view_sized(s, w, h), x, y, pin));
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
    ViewerStateRecord paint = blank_state_record();
    set_state_field<uint64_t>(paint, f::kSkinDigest, 99);
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &paint), 1);
    EXPECT_EQ(state_field<uint64_t>(paint, f::kSkinDigest), 0u) << "the boxes carry no skin";
    EXPECT_EQ(i32(paint, f::kWeightPaint), 1);
    EXPECT_EQ(i32(paint, f::kBrushBone), 1);
    EXPECT_EQ(i32(paint, f::kPaintDraftMissing), 1);
    EXPECT_EQ(i32(paint, f::kPaintDraftDirty), 0);
    EXPECT_EQ(i32(paint, f::kBrushOption), 0) << "the brush is not mirrored";
    // The weight card's Subtract mode, its Mirror and its strength's "more"
    // stepper, pressed: the next stroke paints with them.
    const float strength = f32(paint, f::kBrush + 4);
    apply_panel_press(s, v.w, uint32_t(kBrushModeBase + int32_t(BrushMode::Subtract)));
    apply_panel_press(s, v.w, uint32_t(weight_paint_ids::kMirror));
    apply_panel_press(s, v.w, uint32_t(weight_paint_ids::kStepBase + 4 * 1 + 1));
    expect_rows(query(v.w),
                {{"brush_mode", f::kBrushMode, int32_t(BrushMode::Subtract)}, {"brush_option", f::kBrushOption, 1}},
                {{"brush strength", f::kBrush + 4, std::min(strength + 0.05f, 1.0f)}});
    // A draft kept of three strokes.
    auto draft = std::make_shared<WeightPaintDraft>();
    draft->strokes = 3;
    s.painting.draft = draft;
    const ViewerStateRecord drafted = query(v.w);
    EXPECT_EQ(i32(drafted, f::kPaintDraftMissing), 0);
    EXPECT_EQ(i32(drafted, f::kPaintDraftDirty), 1);
    s.painting.draft.reset();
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
    EXPECT_EQ(i32(r, f::kOutputValid), 0) << "no crop";
    EXPECT_EQ(i32(r, f::kRegionTool), 0);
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

    // Cropping: the crop is the output, and a press draws the region.
    s.image_crop = ImageCrop{true, 0, 0, 2, 1};
    expect_rows(query(v.w), {{"output_valid", f::kOutputValid, 1},
                             {"output width", f::kOutputSize, 2},
                             {"output height", f::kOutputSize + 4, 1},
                             {"region_tool", f::kRegionTool, 1}});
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

    // The placed light the lamp carries, its record's values in the order
    // intensity, outer cone, radius, range, width and pattern, and the
    // scene light made of it (a point light, type 2, aimed down -z).
    PlacedLightSpec& spec = *s.objects[1].light;
    spec.intensity = 3;
    spec.cone_outer = 0.75f;
    spec.radius = 0.125f;
    spec.range = 9;
    spec.width = 2;
    spec.pattern = 4;
    const ViewerStateRecord lamp = query(v.w);
    expect_rows(lamp,
                {{"picked_light_kind", f::kPickedLightKind, placed_point},
                 {"picked_light_node_value", f::kPickedLightNodeValue, 2},
                 {"picked_light_directional", f::kPickedLightDirectional, 1},
                 {"picked_light_value", f::kPickedLightValue, 1},
                 {"pattern", f::kPickedLightRecord + 20, 4}},
                {{"intensity", f::kPickedLightRecord, 3},
                 {"outer cone", f::kPickedLightRecord + 4, 0.75f},
                 {"radius", f::kPickedLightRecord + 8, 0.125f},
                 {"range", f::kPickedLightRecord + 12, 9},
                 {"width", f::kPickedLightRecord + 16, 2}});

    // A print check on show.
    s.display_panel.health_measured = true;
    s.display_panel.open_edges = 6;
    s.display_panel.shared_edges = 2;
    s.display_panel.model_volume = 8.5;
    s.pointer.picked_object = 0;  // the box carries no light
    const ViewerStateRecord box = query(v.w);
    EXPECT_EQ(i32(box, f::kPickedLightValid), 0);
    EXPECT_EQ(i32(box, f::kPickedLightKind), 0) << "the box carries no light: the caller's bytes";
    EXPECT_EQ(f32(box, f::kPickedLightRecord), 0.0f);
    EXPECT_EQ(i32(box, f::kLightHandleCount), 0);
    EXPECT_EQ(i32(box, f::kPrintMeasured), 1);
    EXPECT_EQ(state_field<int64_t>(box, f::kPrintValues), 6);
    EXPECT_EQ(state_field<int64_t>(box, f::kPrintValues + 8), 2);
    EXPECT_EQ(state_field<double>(box, f::kPrintValues + 16), 8.5);
}

// A box picked and dragged along its gizmo's x handle reads back where its
// world matrix puts it; a rig light switched off on the lighting card adds
// to the caller's count of lights that light nothing.
TEST(StateQuery, ADraggedBoxAndARigLightSwitchedOffReadBack) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // The three-point lights in use, so that the lighting card offers them.
    LightRigRecord rig = s.display_panel.lighting.rig;
    rig.master = true;
    s.display_panel.apply_light_rig(rig);
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    float cx = 0, cy = 0;
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, w, h), w, h, Vec3{0, 1.5f, 0}, cx, cy));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(int(cx), int(cy)));
    SendMessageW(v.w, WM_LBUTTONUP, 0, MAKELPARAM(int(cx), int(cy)));
    ASSERT_EQ(s.pointer.picked_object, 0);
    s.pointer.click_time = 0;
    const GizmoFrame g = gizmo_frame(s, v.w);
    ASSERT_TRUE(g.valid);
    const float ax = g.layout.axis_dx[0], ay = g.layout.axis_dy[0];
    const int px = int(std::lround(g.layout.origin_x + ax * 0.9f)), py = int(std::lround(g.layout.origin_y + ay * 0.9f));
    const float k = 0.75f / g.world_per_54px;
    const int qx = int(std::lround(px + ax * k)), qy = int(std::lround(py + ay * k));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(px, py));
    ASSERT_EQ(s.pane_drag, Drag_Gizmo);
    send_move(v.w, MK_LBUTTON, qx, qy);
    SendMessageW(v.w, WM_LBUTTONUP, 0, MAKELPARAM(qx, qy));
    ASSERT_EQ(s.pane_drag, Drag_None);
    // The box is a unit around x = 0, y = 1.5 of its own: its world box's
    // centre less that is where the world matrix puts it.
    const Bounds box = object_world_bounds(s, 0);
    const float moved = (box.min_x + box.max_x) / 2;
    ASSERT_GT(moved, 0.3f) << "the drag moved the box";
    ViewerStateRecord r = blank_state_record();
    set_state_field<int32_t>(r, f::kUnplacedLights, 10);
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
    expect_rows(r, {}, {{"part_translation x", f::kPartTranslation, moved},
                        {"part_translation y", f::kPartTranslation + 4, (box.min_y + box.max_y) / 2 - 1.5f},
                        {"part_translation z", f::kPartTranslation + 8, 0},
                        {"part_euler x", f::kPartEuler, 0},
                        {"part_euler y", f::kPartEuler + 4, 0},
                        {"part_euler z", f::kPartEuler + 8, 0}});
    const int32_t off = i32(r, f::kUnplacedLights) - 10;
    EXPECT_GE(off, 0);
    EXPECT_LE(off, 3);

    // The Fill light's switch on the lighting card, clicked.
    constexpr int32_t W = 1600, H = 1000;
    SetWindowPos(v.w, nullptr, 0, 0, W, H, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = s.display_panel;
    const bool fill_was_on = p.lighting.rig.lights[1].on;
    if (p.open_card != 14) p.toggle_popup(14);
    p.layout(W, H);
    const CardSheet* sheet = p.sheet(14);
    ASSERT_TRUE(sheet && sheet->shown) << "the lighting card is not shown";
    const ui::Widget* toggle = ui::find_widget(sheet->root.root.get(), kLightToggleBase + 1);
    ASSERT_TRUE(toggle && toggle->visible && toggle->enabled && !toggle->rect.empty()) << "the Fill light's switch is not laid out";
    const int tx = (toggle->rect.x0 + toggle->rect.x1) / 2, ty = (toggle->rect.y0 + toggle->rect.y1) / 2;
    send_move(v.w, 0, tx, ty);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(tx, ty));
    SendMessageW(v.w, WM_LBUTTONUP, 0, MAKELPARAM(tx, ty));
    ASSERT_NE(p.lighting.rig.lights[1].on, fill_was_on) << "the click did not switch the Fill light";
    ViewerStateRecord after = blank_state_record();
    set_state_field<int32_t>(after, f::kUnplacedLights, 10);
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &after), 1);
    EXPECT_EQ(i32(after, f::kUnplacedLights), 10 + off + (fill_was_on ? 1 : -1));
}

// A light dropped on a model shown alone: the model is made the list's
// first object, the light is added, and their composition lands.
TEST(StateQuery, ALightDroppedOnAModelShownAloneCountsTheLandings) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    ASSERT_TRUE(s.objects.empty());
    const ViewerStateRecord before = query(v.w);
    const int32_t composed = i32(before, f::kLandingCounts);
    expect_rows(before, {{"added objects", f::kLandingCounts + 4, 0}, {"seeded objects", f::kLandingCounts + 8, 0}});
    // The "Add light" card's point light, then a press on the model.
    ASSERT_TRUE(apply_panel_action_itself(s, v.w, scene_ids::kAddLightBase));
    ASSERT_EQ(s.armed_light, 0);
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    float cx = 0, cy = 0;
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, w, h), w, h, Vec3{0, 0, 0}, cx, cy));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(int(cx), int(cy)));
    SendMessageW(v.w, WM_LBUTTONUP, 0, MAKELPARAM(int(cx), int(cy)));
    ASSERT_TRUE(pump_until([&] { return s.objects.size() == 2 && !composition_in_flight(s); }, 20000))
        << "the light was not added";
    expect_rows(query(v.w), {{"composed results", f::kLandingCounts, composed + 1},
                             {"added objects", f::kLandingCounts + 4, 1},
                             {"seeded objects", f::kLandingCounts + 8, 1}});
}

// The window's jobs and the process's run queue, the panel's texts, the
// output size and the pane's tools.
TEST(StateQuery, TheJobsTextsOutputAndToolsReadBack) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.save_box = std::make_shared<SaveBox>();
    s.scene_box = std::make_shared<SceneBox>();
    s.compose_box = std::make_shared<ComposeBox>();
    s.motion_box = std::make_shared<MotionBox>();
    s.save_box->in_flight = 2;
    s.compose_box->in_flight = 3;
    s.motion_box->in_flight = 1;
    s.composition.adopted_count = 4;
    s.shots_card.working.name = L"Turntable";
    s.send.session_asked = true;
    DisplayPanel& panel = s.display_panel;
    panel.send.text = u"Send the scene";
    ASSERT_NE(panel.rec.script_text, nullptr);
    panel.rec.script_text->set_text(u"turn 90");
    panel.capture_width = 640;
    panel.capture_height = 480;
    panel.capture_scale = 2;
    panel.model_size = {2, 1, 3};
    s.pane_view.landmark_mode = true;
    s.rig.manual_placement = true;
    s.captures.region_on = true;
    SpriteRun& sprite = s.captures.sprite;
    sprite.preview_grid.directions = 8;
    sprite.preview_grid.frames = 4;
    sprite.preview_pixels.assign(16, 0);
    ViewerStateRecord r = blank_state_record();
    set_state_field<int32_t>(r, f::kSpriteCells, 5);
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
    const RunCounts runs = run_counts();
    expect_rows(r, {
                       {"saves", f::kJobCounts, 2},
                       {"scene reads", f::kJobCounts + 4, 0},
                       {"compositions", f::kJobCounts + 8, 3},
                       {"motion lists", f::kJobCounts + 12, 1},
                       {"jobs_running", f::kJobsRunning, 1},
                       {"composed results", f::kLandingCounts, 4},
                       {"runs waiting", f::kQueueCounts, int32_t(runs.waiting)},
                       {"runs done", f::kQueueCounts + 4, int32_t(runs.done)},
                       {"runs failed", f::kQueueCounts + 8, int32_t(runs.failed)},
                       {"capture_name_set", f::kCaptureNameSet, 1},
                       {"send_flag", f::kSendFlag, 1},
                       {"script_name_length", f::kScriptNameLength, 7},
                       {"output_valid", f::kOutputValid, 1},
                       {"output width", f::kOutputSize, 1280},
                       {"output height", f::kOutputSize + 4, 960},
                       {"region_tool", f::kRegionTool, 1},
                       {"point_measuring", f::kPointMeasuring, 1},
                       {"rig_editing", f::kRigEditing, 1},
                       {"rig_job_state", f::kRigJobState, 0},
                       {"model_has_size", f::kModelHasSize, 1},
                       {"stroke_has_changes", f::kStrokeHasChanges, 0},
                       {"sprite_frames", f::kSpriteFrames, 4},
                       {"sprite_cells", f::kSpriteCells, 5 + 32},
                       {"walk_moving", f::kWalkMoving, 0},
                   });
    EXPECT_EQ(wide_at(r, f::kCaptureName), u"Turntable");
    EXPECT_EQ(wide_at(r, f::kSendText), u"Send the scene");
    EXPECT_EQ(wide_at(r, f::kScriptName), u"turn 90");

    // Nothing running, no sizes, no preview: the flags fall, the cells keep
    // the caller's count.
    for (std::atomic<int32_t>* n : {&s.save_box->in_flight, &s.compose_box->in_flight, &s.motion_box->in_flight})
        n->store(0);
    s.shots_card.working.name.clear();
    panel.model_size = {2, 1, 0};
    sprite.preview_pixels.clear();
    panel.capture_width = 0;
    ViewerStateRecord idle = blank_state_record();
    set_state_field<int32_t>(idle, f::kSpriteCells, 5);
    set_state_field<int32_t>(idle, f::kOutputSize, -3);
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &idle), 1);
    expect_rows(idle, {
                          {"jobs_running", f::kJobsRunning, 0},
                          {"capture_name_set", f::kCaptureNameSet, 0},
                          {"model_has_size", f::kModelHasSize, 0},
                          {"sprite_frames", f::kSpriteFrames, 0},
                          {"sprite_cells", f::kSpriteCells, 5},
                          {"output_valid", f::kOutputValid, 0},
                          {"output width", f::kOutputSize, -3},
                      });
    EXPECT_EQ(wide_at(idle, f::kCaptureName), u"");

    // A stroke that has changed a weight.
    s.scene.skin = SharedVec<SkinInfluence>(std::vector<SkinInfluence>(s.scene.positions.size()));
    s.painting.painter.begin_stroke();
    s.painting.painter.record_before_change(s.scene, 0);
    EXPECT_EQ(i32(query(v.w), f::kStrokeHasChanges), 1);
}

// The pose editor's held joint, the hand above it, the hand card's curl
// and the bone keys of the timeline.
TEST(StateQuery, TheHeldJointTheHandAndThePoseKeysReadBack) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    const auto bone = [](const char* name, int32_t parent, Vec3 t) {
        Bone b;
        b.name = name;
        b.parent = parent;
        b.rest.translation = t;
        return b;
    };
    s.scene.bones = {bone("root", -1, {0, 0, 0}), bone("lowerarm_l", 0, {1, 0, 0}), bone("hand_l", 1, {0.5f, 0, 0}),
                     bone("index_01_l", 2, {0.1f, 0, 0})};
    PoseHandles& p = s.handles.pose;
    for (const Bone& b : s.scene.bones) p.edit.pose.push_back(b.rest);
    const float half = std::sqrt(0.5f);
    p.edit.pose[3].translation = {0.1f, 0.2f, 0.3f};
    p.edit.pose[3].rotation = {0, 0, half, half};  // 90 degrees about z
    s.handles.selected_bone = 3;
    p.chosen_flag = true;
    s.pose_joints.joints = {0, 2};
    s.pane_drag = Drag_Pose;
    s.hand_card.shape.curls = {1, 0.5f, 0.5f, 0, 0.5f};
    s.hand_card.shape.spread = 0.4f;
    // Bone keys: two on a layer (an object key beside them is not one), a
    // "Pose" track with one key on an index past the bones and three on the
    // hand.
    Track layer = make_track("Layer");
    Curve elbow = make_curve(kTargetBone, 1, kPropRx);
    elbow.set_key(make_key(0, 1));
    elbow.set_key(make_key(1, 2));
    Curve object = make_curve(kTargetObject, 0, kPropTx);
    object.set_key(make_key(0, 1));
    track_curves(layer) = {elbow, object};
    Track pose = make_track("Pose");
    Curve stray = make_curve(kTargetBone, 9, kPropRy);
    stray.set_key(make_key(0, 1));
    Curve wrist = make_curve(kTargetBone, 2, kPropRz);
    for (float t : {0.0f, 1.0f, 2.0f}) wrist.set_key(make_key(t, t));
    track_curves(pose) = {stray, wrist};
    s.animation.tracks = {layer, pose};

    ViewerStateRecord r = blank_state_record();
    set_state_field<int32_t>(r, f::kPoseKeys, 10);
    set_state_field<float>(r, f::kMeanFingerCurl, 0.25f);
    set_state_field<int32_t>(r, f::kHandBonesSelectedBelow, 2);
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
    expect_rows(r,
                {
                    {"hand_found", f::kHandFound, 1},
                    {"hand_bones_selected_below", f::kHandBonesSelectedBelow, 2 + 1},
                    {"pose_joint_count", f::kPoseJointCount, 2},
                    {"pose_drag_full", f::kPoseDragFull, 1},
                    {"pose_keys", f::kPoseKeys, 10 + 2 + 1 + 3},
                    {"pose_keys_unbound", f::kPoseKeysUnbound, 1},
                },
                {
                    {"euler x", f::kSelectedJointEuler, 0},
                    {"euler z", f::kSelectedJointEuler + 8, 90},
                    {"pose position y", f::kSelectedJointPosePosition + 4, 0.2f},
                    {"pose z", f::kJointPose + 8, 0.3f},
                    {"pose rotation z", f::kJointPose + 20, half},
                    {"pose rotation w", f::kJointPose + 24, half},
                    {"world x", f::kSelectedJointWorld, 1.6f},
                    {"world y", f::kSelectedJointWorld + 4, 0},
                    {"mean_finger_curl", f::kMeanFingerCurl, 0.25f + 0.5f},
                    {"curl_value (the spread)", f::kCurlValue, 0.4f},
                });
    EXPECT_EQ(name_at(r, f::kSelectedJointName), "index_01_l");
    EXPECT_EQ(name_at(r, f::kPoseClipBone), "hand_l");

    // The root held: no hand above it; a pose short of a bone is not full.
    s.handles.selected_bone = 0;
    p.edit.pose.pop_back();
    const ViewerStateRecord root = query(v.w);
    expect_rows(root,
                {{"hand_found", f::kHandFound, 0},
                 {"hand_bones_selected_below", f::kHandBonesSelectedBelow, 0},
                 {"pose_drag_full", f::kPoseDragFull, 0}},
                {{"world x", f::kSelectedJointWorld, 0}});
    EXPECT_EQ(name_at(root, f::kSelectedJointName), "root") << "the rest pose stands in for a short pose";
}

// Walking on a floor of splats: the walker reports its speed once it
// moves.
TEST(StateQuery, WalkingWithSpeedReadsAsMoving) {
    HiddenViewer v;
    ViewerState& s = v.s;
    std::vector<float> positions, rotations, scales, opacities;
    for (int x = -20; x <= 20; ++x)
        for (int z = -20; z <= 20; ++z) {
            positions.insert(positions.end(), {x * 0.25f, 0.0f, z * 0.25f});
            rotations.insert(rotations.end(), {0, 0, 0, 1});
            scales.insert(scales.end(), {0.15f, 0.02f, 0.15f});
            opacities.push_back(1);
        }
    auto shared = std::make_shared<WalkShared>();
    shared->walk.store(ts_walk_build_splats(positions.data(), rotations.data(), scales.data(), opacities.data(),
                                            int64_t(opacities.size())));
    shared->built.store(true);
    ASSERT_NE(shared->walk.load(), nullptr);
    s.walk_ground = WalkGround::over(shared);
    s.view_cameras.free_target.position = {0, 1.6f, 0};
    s.pad_walk.walk_on = true;
    s.pad_walk.held_keys_in_use = true;
    const auto moving = [&] { return i32(query(v.w), f::kWalkMoving); };
    EXPECT_EQ(moving(), 0) << "the walker is not placed yet";
    s.pad_walk.held_walk_keys.forward = 1;
    for (int i = 0; i < 8; ++i) walk_step(s.walk_ground.get(), s.pad_walk, s.view_cameras, v.w, 0.0625f);
    ASSERT_TRUE(s.pad_walk.walk_started);
    const ViewerStateRecord r = query(v.w);
    EXPECT_EQ(i32(r, f::kWalkRunning), 1);
    EXPECT_EQ(i32(r, f::kWalkMoving), 1);
    s.pad_walk.walk_on = false;
    EXPECT_EQ(moving(), 0) << "out of walk mode";
    s.walk_ground.reset();
}

// Closing a window adds the time its pacer took to stop and the time its
// records took to flush to the process's sums, which every window reports.
TEST(StateQuery, ClosingAWindowAddsToTheProcesssCloseTimes) {
    HiddenViewer v;
    const ViewerStateRecord before = query(v.w);
    {
        HiddenViewer closing;
        ViewerState& s = closing.s;
        start_frame_loop(s.frame_loop, s.pane_frame, closing.w);
        ASSERT_TRUE(closing.s.frame_loop.pacer.running());
    }
    const ViewerStateRecord after = query(v.w);
    EXPECT_GT(f32(after, f::kPacerShutdownMs), f32(before, f::kPacerShutdownMs));
    EXPECT_GT(f32(after, f::kCloseFlushMs), f32(before, f::kCloseFlushMs));
}

// A file opened over a model whose capture card has a region: while the
// decode's result waits in the window's slot for its notice (nothing is
// pumped), the query reads it there; once the window took it, the slot's
// fields keep the caller's bytes and the region no longer waits on a
// picture.
TEST(StateQuery, ADecodeWaitingInTheSlotReadsBackUntilTheWindowTakesIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }, 20000));
    show_two_boxes(s);
    apply_panel_press(s, v.w, capture_ids::kWholeFrame);
    ASSERT_TRUE(s.captures.region_on) << "the capture card's Whole frame set no region";
    constexpr int32_t kUnset = -7;
    const auto asked = [&] {
        ViewerStateRecord r = blank_state_record();
        for (uint32_t at : {f::kLoadValue, f::kLoadSize, f::kLoadSize + 4, f::kLoadFlag, f::kLoadValues,
                            f::kLoadValues + 4, f::kLoadBounds, f::kRegionReady})
            set_state_field<int32_t>(r, at, kUnset);
        EXPECT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
        return r;
    };
    struct Case {
        const char* file;
        int32_t kind, region_ready, width, height;
        bool bounds;
        // The toolbar's edit group is offered once it shows: over a picture,
        // not over a model alone where the host composes no scenes.
        int32_t editable;
    };
    const Case cases[] = {
        {"viewer/quadrants.png", Load_Image, 1, 64, 64, false, 1},
        {"meshes/box_12x8x4.stl", Load_Model, 0, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring path = tw_test::testdata(c.file).wstring();
        ASSERT_EQ(SendMessageW(v.w, kHostLoadMessage, 0, LPARAM(path.c_str())), TRUE);
        ViewerStateRecord r;
        for (int i = 0; i < 4000; ++i) {
            r = asked();
            if (i32(r, f::kLoadValue) != kUnset) break;
            Sleep(5);
        }
        ASSERT_NE(i32(r, f::kLoadValue), kUnset) << "the decode never reached the slot";
        expect_rows(r, {{"load_value", f::kLoadValue, c.kind},
                        {"region_ready", f::kRegionReady, c.region_ready},
                        {"load width", f::kLoadSize, c.width},
                        {"load height", f::kLoadSize + 4, c.height},
                        {"load_flag", f::kLoadFlag, 0}});
        if (c.bounds) {
            // The box stands 12 x 8 x 4.5 units.
            EXPECT_NEAR(f32(r, f::kLoadBounds + 12) - f32(r, f::kLoadBounds), 12, 1e-3f);
            EXPECT_NEAR(f32(r, f::kLoadBounds + 16) - f32(r, f::kLoadBounds + 4), 8, 1e-3f);
            EXPECT_NEAR(f32(r, f::kLoadBounds + 20) - f32(r, f::kLoadBounds + 8), 4.5f, 1e-3f);
        } else {
            EXPECT_EQ(i32(r, f::kLoadBounds), kUnset) << "a picture has no bounds";
        }
        ASSERT_TRUE(pump_until([&] { return !s.pending_open; }, 20000));
        ASSERT_TRUE(s.captures.region_on);
        expect_rows(asked(), {{"load_value", f::kLoadValue, kUnset},
                              {"load width", f::kLoadSize, kUnset},
                              {"load_values", f::kLoadValues, kUnset},
                              {"region_ready", f::kRegionReady, 0},
                              {"edit group offered", f::kPanelFlagH, c.editable}});
    }
}

}  // namespace
