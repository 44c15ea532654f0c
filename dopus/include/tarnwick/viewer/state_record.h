// The viewer window's state record: the snapshot an in-process tool (the
// test host, the benchmarks) reads with the state query, message 0x1400,
// sent through send_viewer_request (tarnwick/viewer/window.h). The record
// is 4888 bytes, little-endian, every field at its natural alignment; the
// caller zero-fills it, stores 4888 at offset 0 and -1 as the first
// weighted row, and the window fills the fields it has a value for (the
// others keep the caller's content). The offsets below are the record's
// contract; a field is read with state_field.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace tarnwick::dopus {

inline constexpr UINT kStateQueryMessage = 0x1400;

struct ViewerStateRecord {
    alignas(8) uint8_t bytes[4888];
};
static_assert(sizeof(ViewerStateRecord) == 4888);

namespace state_record {
inline constexpr uint32_t kSize = 0;                   // int32: 4888, set by the caller
inline constexpr uint32_t kInPreviewPane = 4;          // int32
inline constexpr uint32_t kImageValid = 8;             // int32: a complete picture is shown
inline constexpr uint32_t kImageWidth = 12;            // int32
inline constexpr uint32_t kImageHeight = 16;           // int32
inline constexpr uint32_t kSourceWidth = 20;           // int32: as the file stores it
inline constexpr uint32_t kSourceHeight = 24;          // int32
inline constexpr uint32_t kExposure = 28;              // float: stops
inline constexpr uint32_t kImageZoom = 32;             // float
inline constexpr uint32_t kImagePanX = 36;             // float
inline constexpr uint32_t kImagePanY = 40;             // float
inline constexpr uint32_t kChannelMode = 44;           // int32
inline constexpr uint32_t kToneMode = 48;              // int32
inline constexpr uint32_t kPaneDrag = 52;              // int32
inline constexpr uint32_t kModelShown = 56;            // int32
inline constexpr uint32_t kModelTriangles = 60;        // int32
inline constexpr uint32_t kOrbit = 64;                 // 6 floats: yaw, pitch, zoom, target offset x, y, z
inline constexpr uint32_t kShownOrbit = 88;            // 3 floats: yaw, pitch, zoom
inline constexpr uint32_t kMoving = 100;               // int32: the frame loop runs
inline constexpr uint32_t kFrameWidth = 104;           // int32
inline constexpr uint32_t kFrameHeight = 108;          // int32
inline constexpr uint32_t kFreeCameraOn = 120;         // int32
inline constexpr uint32_t kFreeCameraPose = 124;       // 5 floats: x, y, z, yaw, pitch
inline constexpr uint32_t kShownFreeCameraPose = 144;  // 5 floats
inline constexpr uint32_t kStatusCard = 256;           // int32: 0 none, 1 loading, 2 cannot open
inline constexpr uint32_t kActiveCard = 272;           // int32
inline constexpr uint32_t kSceneLightCount = 360;      // int32
inline constexpr uint32_t kGamma = 540;                // float
inline constexpr uint32_t kPickedObjectIndex = 1288;   // int32: -1 none
inline constexpr uint32_t kNodeCount = 1296;           // int32
inline constexpr uint32_t kNodeCountAgain = 1300;      // int32
inline constexpr uint32_t kPaneSize = 1324;            // 2 int32
inline constexpr uint32_t kBoneCount = 1352;           // int32
inline constexpr uint32_t kWeightPaint = 1372;         // int32
inline constexpr uint32_t kFirstWeightedRow = 1412;    // int32: -1 from the caller
inline constexpr uint32_t kSceneObjectCount = 1480;    // int32
inline constexpr uint32_t kShownPath = 1520;           // 260 UTF-16 units, terminated
inline constexpr uint32_t kClipCount = 2756;           // int32
inline constexpr uint32_t kCameraCount = 2792;         // int32
inline constexpr uint32_t kChosenCamera = 2800;        // int32: -1 none
inline constexpr uint32_t kHoveredGizmoHandle = 3396;  // int32: -1 none
inline constexpr uint32_t kPickedPosition = 3404;      // 3 floats
inline constexpr uint32_t kPickedRotation = 3452;      // 4 floats (quaternion)
inline constexpr uint32_t kPickedScale = 3468;         // 3 floats
inline constexpr uint32_t kFileShown = 3616;           // int32
// The pose editor's fields.
inline constexpr uint32_t kPoseSolveWaiting = 3440;    // int32: a solve was asked and its answer not taken
inline constexpr uint32_t kPoseSolvesApplied = 3444;   // int32: solve answers taken into the pose
inline constexpr uint32_t kPoseMode = 3652;            // int32: the joint marks are shown
inline constexpr uint32_t kSelectedJoint = 3656;       // int32: the held joint, -1 none
inline constexpr uint32_t kDraggedJoint = 3660;        // int32: -1 none
inline constexpr uint32_t kJointMarkCount = 3664;      // int32: marks copied, at most 64
inline constexpr uint32_t kJointMarkX = 3668;          // 64 int32, pane pixels
inline constexpr uint32_t kJointMarkY = 3924;          // 64 int32
inline constexpr uint32_t kJointMarkVisible = 4180;    // 64 int32
inline constexpr uint32_t kJointAxesShown = 4436;      // int32: the held joint's limb handles are shown
inline constexpr uint32_t kJointAxisTipX = 4440;       // 6 floats: +x, -x, +y, -y, +z, -z
inline constexpr uint32_t kJointAxisTipY = 4464;       // 6 floats
inline constexpr uint32_t kJointAxisTipVisible = 4488; // 6 int32
inline constexpr uint32_t kJointRingValue = 4512;      // float: the radius of the held joint's rings (world)
inline constexpr uint32_t kJointRingsExtent = 4516;    // 2 floats: width and height of the rings' rectangle
inline constexpr uint32_t kJointRingAtLimit = 4524;    // int32, or-ed: a ring of the held joint is at its limit
inline constexpr uint32_t kFootHeight = 4536;          // float: the pose's lowest foot above the model's lowest point
inline constexpr uint32_t kRingKnobShown = 4560;       // int32: the held joint's limb ring knob projects
inline constexpr uint32_t kRingKnob = 4564;            // 2 floats: its pixel position
inline constexpr uint32_t kJointPinned = 4576;         // int32: the held joint is pinned
inline constexpr uint32_t kJointGizmoShown = 4588;     // int32: the held joint's rings or size stems are shown
inline constexpr uint32_t kJointGizmo = 4592;          // 8 floats: centre x, y, then each axis's dx, dy (pixels)
inline constexpr uint32_t kCaptureRunning = 4652;      // int32
inline constexpr uint32_t kSelectedClip = 4660;        // int32
inline constexpr uint32_t kPickedPositionAgain = 4680; // 3 floats
inline constexpr uint32_t kHistoryDepth = 4848;        // int32
inline constexpr uint32_t kSceneObjects = 4852;        // int32
inline constexpr uint32_t kComposing = 4856;           // int32
inline constexpr uint32_t kComposeGeneration = 4864;   // int64
inline constexpr uint32_t kAddsInFlight = 4872;        // int32
inline constexpr uint32_t kPoseDigest = 4880;          // uint64
inline constexpr uint32_t kRecordSize = 4888;
}  // namespace state_record

// A field of the record as T (memcpy: the offsets need not suit T's
// alignment in the caller's view).
template <typename T>
T state_field(const ViewerStateRecord& record, uint32_t offset) {
    T value{};
    std::memcpy(&value, record.bytes + offset, sizeof(T));
    return value;
}

template <typename T>
void set_state_field(ViewerStateRecord& record, uint32_t offset, const T& value) {
    std::memcpy(record.bytes + offset, &value, sizeof(T));
}

// A record as the caller hands it to the window: zero-filled, the size in
// place and the first weighted row at -1.
inline ViewerStateRecord blank_state_record() {
    ViewerStateRecord r{};
    set_state_field<int32_t>(r, state_record::kSize, int32_t(state_record::kRecordSize));
    set_state_field<int32_t>(r, state_record::kFirstWeightedRow, -1);
    return r;
}

}  // namespace tarnwick::dopus
