// What the window keeps for the pane's handles and the camera readouts: the
// rig light being aimed, the manual-rig landmarks, the view's camera modes
// shown in the status line, the camera bookmarks, the scene cameras, and
// the drag fields a selection drag fills from the scene's boxes.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/base/vec.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/stores/bookmark_text.h"
#include "tarnwick/viewer_records/capture/capture_records.h"

namespace tarnwick::dopus {

// One point of the manual rig, with the pointer ray that placed it.
struct RigLandmark {
    Vec3 point;
    bool placed = false, moved = false;
    Ray ray;
};

inline constexpr int32_t kLandmarkCount = 13;

// A world box with its centre point.
struct NodeBox {
    Bounds box;
    Vec3 point;
};

// The boxes a selection drag measures against.
struct SelectionDrag {
    Bounds selection_box;
    Vec3 selection_origin;
    std::vector<NodeBox> other_boxes;
    // Smallest row in the low 16 bits, the span's length in the high 16; 0
    // when the span does not fit.
    uint32_t selection_rows = 0;
};

enum LightHandleKind : int32_t { Light_Handle_Cone = 0, Light_Handle_Size = 1, Light_Handle_Range = 2 };

// One handle point: its kind, the light origin's and the handle's pixel
// positions, the value the handle stands for (the cone's width across at
// `second` along the light, the source radius or an area light's width, the
// range) and the second value (the distance along the light the cone is
// measured at, an area light's height).
struct LightHandlePoint {
    int32_t kind = Light_Handle_Cone;
    float origin_x = 0, origin_y = 0;
    float x = 0, y = 0;
    float value = 0, second = 0;
};

// The start of a handle point's drag: the index, the point, the light at
// the press and the press's distance from the origin (at least 1 pixel).
struct LightHandleDrag {
    int32_t index = -1;
    int32_t object = -1;
    LightHandlePoint point;
    PlacedLightSpec light;
    float press_distance = 1;
};

// A joint's mark on screen (pane pixels), filled from the edited pose.
struct JointMark {
    float x = 0, y = 0;
    float depth = 0;  // from the eye: of two marks equally near the pointer, the nearer is picked
    uint32_t word = 0;
    bool shown = false;
};

// The limb swivel ring of the selected joint: the limb's three joints, the
// upper, middle and end positions, the axis from upper to end, the middle
// projected on it and the knob.
struct LimbRing {
    std::array<int32_t, 3> joints{-1, -1, -1};
    Vec3 a, b, c, axis, centre, knob;
};

// Pose drags (mode 10) by the variant chosen at the press.
enum PoseDragVariant : int32_t {
    Pose_Drag_Joint = 0,
    Pose_Drag_Ring = 1,
    Pose_Drag_Rig_Joint = 2,
    Pose_Drag_Free_Turn = 3,  // the held joint pressed with the Turn tool
    Pose_Drag_Size = 4,       // the held joint pressed with the Size tool
    Pose_Drag_Axis_Ring = 5,  // a ring about a world axis (the Turn tool)
    Pose_Drag_Axis_Size = 6,  // a size stem along one of the bone's axes (the Size tool)
    Pose_Drag_Limb_Axis = 7,  // a limb handle: the held joint's target slides along a world axis
};

// The held joint's six limb handles on screen (the Move tool): from the
// joint's drag target, one arm each toward +X, -X, +Y, -Y, +Z and -Z, with
// the directions the last solve found the limb could not follow.
struct LimbHandles {
    float origin_x = 0, origin_y = 0;
    std::array<float, 6> arm_dx{}, arm_dy{};
    std::array<bool, 6> out_of_reach{};
    uint8_t valid = 0;
};

// The pose card's tool, which decides the handles the held joint shows: a
// drag target (Move), a twist ring (Turn) or size stems (Size).
enum PoseHandleKind : int32_t {
    Pose_Handle_Move = 0,
    Pose_Handle_Turn = 1,
    Pose_Handle_Size = 2,
};

// The pose editor's part of the pane: the edited pose, the joints' marks,
// the drag in progress and the key of the last solve.
struct PoseHandles {
    PoseEdit edit;
    bool pose_mode = false;     // the pane shows the pose handles
    bool chosen_flag = false;   // set beside the chosen bone: it is highlighted
    int32_t handle_kind = Pose_Handle_Move;  // a PoseHandleKind
    // The joints' marks as last laid out for the pane, and the selected
    // joint's knob point: made from the pose, the view and the pane's size
    // by the const paint and invalidation (relayout_joint_marks), for the
    // next press and hover to find what was painted.
    mutable std::vector<JointMark> marks;
    mutable JointMark knob;
    int32_t dragged = -1;       // the joint a pose drag moves
    int32_t variant = Pose_Drag_Joint;
    float twist_angle = 0;      // the pointer's last angle about the joint's mark
    Vec3 plane_point;           // the target's world position at the press
    uint64_t counter = 0;       // raised by every pose change the window makes
    uint64_t asked_key = 0;     // the pose key at the last solve
    // The free turn's last pointer position, and the size drag's press and
    // the held bone's scale then.
    int32_t turn_x = 0, turn_y = 0;
    int32_t size_x = 0, size_y = 0;
    Vec3 size_start{1, 1, 1};
    // The held joint's ring or size stem being dragged (-1 none) and the
    // pointer's last angle about the ring's centre.
    int32_t ring_handle = -1;
    float ring_angle = 0;
    // The held joint's ring, stem or limb handle under the pointer (-1
    // none), lit while no drag runs.
    int32_t hovered_ring = -1;
    int32_t hovered_limb_handle = -1;
    // A limb handle's drag: the handle (0-5; its axis is the index / 2), the
    // joint's drag target at the grab and the pointer's parameter along the
    // axis then; the target the drag has reached.
    int32_t grab_axis_handle = -1;
    Vec3 grab_origin;
    float grab_parameter = 0;
    Vec3 drag_target;
    bool dragging_target = false;
    // The last target a limb solve was asked toward, and whether its answer
    // is mirrored onto the other side when it lands.
    Vec3 asked_target;
    bool target_asked = false;
    bool solve_mirror = false;
};

// A drag of the scene camera under edit: the camera and its aim at the
// press, the pane's camera then and the press point.
struct SceneCameraDrag {
    int32_t camera = -1;
    AnimCamera start;
    Vec3 aim;
    Camera pane;
    int32_t x = 0, y = 0;
};

struct PaneHandles {
    // The rig light a light-aim drag turns (-1 none).
    int32_t aimed_light = -1;
    // Whether the pane shows light editing (the rig handles are drawn and
    // picked), in a model view with geometry and in every other view: -1
    // until set, when the viewer settings decide.
    int8_t light_editing = -1, light_editing_elsewhere = -1;
    // The picked light's handle point being dragged.
    LightHandleDrag light_handle;
    // The panel's seven overlay rectangles over the pane (each empty while
    // its overlay is not shown), in the order the free area is cut by them.
    std::array<RECT, 7> overlays{};
    // The manual rig's landmarks and the one being dragged (-1 none).
    std::array<RigLandmark, kLandmarkCount> landmarks{};
    int32_t dragged_landmark = -1;
    // The manual-rig mode: a press on a placed landmark drags it.
    bool manual_rig = false;
    // The scene part a part drag moves (-1 none).
    int32_t dragged_part = -1;
    // The pose editor's selected bone (-1 none).
    int32_t selected_bone = -1;
    PoseHandles pose;
    // Camera modes the status line reports.
    bool turntable_on = false, turntable_reversed = false;
    float turntable_speed = 30;  // degrees per second
    bool pick_pivot = false;     // the next click on the model sets the orbit centre
    int32_t view_preset = -1;    // -1 none, 0 to 7 the presets
    BookmarkSlots bookmarks{};  // the shown model's three camera bookmarks
    CapturePlaces capture_places;  // the named camera places of captures
    int32_t chosen_place = -1;     // the place last gone to
    SceneCameraDrag camera_drag;
    SelectionDrag selection;
};

}  // namespace tarnwick::dopus
