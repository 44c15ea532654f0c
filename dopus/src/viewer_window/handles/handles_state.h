// What the window keeps for the pane's handles and the camera readouts: the
// rig light being aimed, the manual-rig landmarks, the view's camera modes
// shown in the status line, the camera bookmarks, the scene cameras, and
// the drag fields a selection drag fills from the scene's boxes.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "stores/bookmark_text.h"
#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"
#include "viewer_window/handles/scene_camera_stub.h"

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

struct PaneHandles {
    // The rig light a light-aim drag turns (-1 none), and whether the pane
    // shows light editing (the rig handles are drawn and picked).
    int32_t aimed_light = -1;
    bool light_editing = false;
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
    // Camera modes the status line reports.
    bool turntable_on = false, turntable_reversed = false;
    float turntable_speed = 30;  // degrees per second
    bool pick_pivot = false;     // the next click on the model sets the orbit centre
    int32_t view_preset = -1;    // -1 none, 0 to 7 the presets
    BookmarkSlots bookmarks{};  // the shown model's three camera bookmarks
    std::vector<SceneCameraRecord> cameras;
    int32_t chosen_camera = -1;  // the scene camera looked through
    float camera_zoom = 1;
    int32_t camera_zoom_of = -1;  // the camera the zoom belongs to
    SelectionDrag selection;
};

}  // namespace tarnwick::dopus
