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
inline constexpr uint32_t kSize = 0;                          // int32: 4888, set by the caller
inline constexpr uint32_t kInPreviewPane = 4;                 // int32: the window lives in a host's preview pane
// int32: a picture is shown and its pixels are complete (width x height float RGBA)
inline constexpr uint32_t kImageValid = 8;
inline constexpr uint32_t kImageWidth = 12;                   // int32: picture width in pixels
inline constexpr uint32_t kImageHeight = 16;                  // int32: picture height
// int32: width of the picture as the file stores it (the decoded width when the decoder reported none)
inline constexpr uint32_t kSourceWidth = 20;
inline constexpr uint32_t kSourceHeight = 24;                 // int32: its height, likewise
inline constexpr uint32_t kExposure = 28;                     // float: picture exposure in stops
// float: picture zoom scale (screen pixels per image pixel)
inline constexpr uint32_t kImageZoom = 32;
inline constexpr uint32_t kImagePanX = 36;                    // float: picture pan, x
inline constexpr uint32_t kImagePanY = 40;                    // float: picture pan, y
inline constexpr uint32_t kChannelMode = 44;                  // int32: picture channel display mode
inline constexpr uint32_t kToneMode = 48;                     // int32: picture tone-mapping mode (default 2)
inline constexpr uint32_t kPaneDrag = 52;                     // int32: the pane's pointer drag mode
inline constexpr uint32_t kModelShown = 56;                   // int32: a model is shown
inline constexpr uint32_t kModelTriangles = 60;               // int32: triangles of the shown model (triangle_count)
// 6 floats: orbit target: yaw, pitch, zoom, target x, y, z
inline constexpr uint32_t kOrbit = 64;
inline constexpr uint32_t kShownOrbit = 88;                   // 3 floats: shown orbit: yaw, pitch, zoom
inline constexpr uint32_t kMoving = 100;                      // int32: continuous frames are running
inline constexpr uint32_t kFrameWidth = 104;                  // int32: width of the shown pane frame
inline constexpr uint32_t kFrameHeight = 108;                 // int32: its height
inline constexpr uint32_t kFrameShown = 112;                  // int32: a frame of the current model is on screen
// int32: the render passes reported with the last accepted frame
inline constexpr uint32_t kFramePasses = 116;
inline constexpr uint32_t kFreeCameraOn = 120;                // int32: the free camera is on
inline constexpr uint32_t kFreeCameraPose = 124;              // 5 floats: free-camera target: x, y, z, yaw, pitch
inline constexpr uint32_t kShownFreeCameraPose = 144;         // 5 floats: shown free camera: x, y, z, yaw, pitch
inline constexpr uint32_t kLightOption = 164;                 // int32: a lighting option of the view
// int32: the last closed GrabProbe exists (its started flag)
inline constexpr uint32_t kProbeDone = 168;
// int32: its press tick minus its press message time: how long the press waited to be handled, ms
inline constexpr uint32_t kProbeWaitMs = 172;
// int32: samples of the render in flight at the press (from the timing copy)
inline constexpr uint32_t kProbeInflightSamples = 176;
inline constexpr uint32_t kProbeCancelMode = 180;             // int32: that render's cancel mode
inline constexpr uint32_t kProbeInflightMs = 184;             // float: that render's time, ms
// 6 int32: the queue word, then noticing, stopping, draining, transport gate and service gate, ms
inline constexpr uint32_t kProbeTransport = 188;
// 4 floats: elapsed_ms ((later - earlier) x 1000, -1 when a stamp is 0 or negative) from paint to cancel,
// cancel to return, return to the press time, and the press time to the moved-frame time
inline constexpr uint32_t kProbeIntervals = 212;
// float: render time of the frame that closed the probe, ms
inline constexpr uint32_t kProbeFrameMs = 228;
inline constexpr uint32_t kProbeFrameSamples = 232;           // int32: its samples
// int32: pointer travel absorbed unseen while the drag was fresh, pixels
inline constexpr uint32_t kProbeTravel = 236;
// int32: RenderService::request_count of the process's render service
inline constexpr uint32_t kRenderRequests = 240;
inline constexpr uint32_t kMovingFrames = 244;                // int32: interactive frames counted
inline constexpr uint32_t kSampleChanges = 248;               // int32: changes of the asked sample count
inline constexpr uint32_t kMovingSamples = 252;               // int32: samples per moving frame
// int32: pane status card kind: 0 none, 1 loading, 2 cannot open
inline constexpr uint32_t kStatusCard = 256;
// int32: the playback-pending flag of the animation state
inline constexpr uint32_t kPlayPending = 260;
inline constexpr uint32_t kFrameIndex = 264;                  // int32: animation frame index (set_anim_time)
// int32: frame count of the selected clip (selected_clip_frames)
inline constexpr uint32_t kClipFrames = 268;
// int32: the side panel's active card id: display panel for models, image panel for pictures
inline constexpr uint32_t kActiveCard = 272;
// float: frame rate measured from the frame-interval ring
inline constexpr uint32_t kFramesPerSecond = 276;
inline constexpr uint32_t kLowFrameRate = 280;                // int32: the measured frame rate is low
inline constexpr uint32_t kPanelValueA = 284;                 // int32: display-panel readout
inline constexpr uint32_t kPanelValuesB = 288;                // 3 int32: three display-panel readouts
// 2 int32: two integers kept by the timeline's key handling
inline constexpr uint32_t kTimelineKeys = 300;
// 5 int32: five integers copied from a process-wide record
inline constexpr uint32_t kProcessValues = 308;
// 2 int32: width and height recorded by the pane's overlay layer
inline constexpr uint32_t kOverlaySize = 328;
inline constexpr uint32_t kOverlayFlag = 336;                 // int32: a flag of that layer
inline constexpr uint32_t kOverlayValue = 340;                // int32: an integer of that layer
// int32: the picked object carries a light whose pose is known (scene_light_pose)
inline constexpr uint32_t kPickedLightValid = 344;
inline constexpr uint32_t kPickedLightPosition = 348;         // 3 floats: its world position
inline constexpr uint32_t kSceneLightCount = 360;             // int32: lights of the shown scene
inline constexpr uint32_t kPanelFlagA = 364;                  // int32: display-panel flag
// int32: the picked object's light record: kind byte (only when the object carries a light)
inline constexpr uint32_t kPickedLightKind = 368;
// int32: an integer of the scene light whose node is the picked object's row
inline constexpr uint32_t kPickedLightNodeValue = 372;
// int32: 1 unless that scene light's three floats (direction) are all exactly 0
inline constexpr uint32_t kPickedLightDirectional = 376;
// int32: an integer of the picked light's evaluated record
inline constexpr uint32_t kPickedLightValue = 380;
// 6 int32: six 32-bit values of the picked object's light record, in record order of offsets 16, 28, 32, 20,
// 36 and 60
inline constexpr uint32_t kPickedLightRecord = 384;
inline constexpr uint32_t kPaintValueA = 408;                 // int32: an integer kept by the model paint
inline constexpr uint32_t kPrintMeasured = 412;               // int32: a print measurement exists
inline constexpr uint32_t kPrintValues = 416;                 // 3 int64: three 64-bit values of that measurement
// float: minus the up-axis coordinate (y, or z for Z-up scenes) of the model's lowest point under the print
// placement; written only while the print view is on
inline constexpr uint32_t kPrintFloorGap = 440;
inline constexpr uint32_t kPaneValues = 444;                  // 2 int32: two integers kept by the model paint
// int32, added to: panel light rows that are enabled but not placed, plus rig lights that are off
inline constexpr uint32_t kUnplacedLights = 452;
// int32, added to: light handle points drawn (at most 3)
inline constexpr uint32_t kLightHandleCount = 456;
inline constexpr uint32_t kLightHandleKind = 460;             // 3 int32: per handle point: its kind
// 3 int32: per handle point: pixel x of the light origin (rounded)
inline constexpr uint32_t kLightHandleX = 472;
inline constexpr uint32_t kLightHandleY = 484;                // 3 int32: pixel y of the light origin
inline constexpr uint32_t kLightHandlePointX = 496;           // 3 int32: pixel x of the handle point
inline constexpr uint32_t kLightHandlePointY = 508;           // 3 int32: pixel y of the handle point
inline constexpr uint32_t kOverlayValueB = 520;               // int32: an integer of the overlay layer
// int32: the shown scene camera's position projects into the pane
inline constexpr uint32_t kCameraMarkerVisible = 524;
inline constexpr uint32_t kCameraMarker = 528;                // 2 int32: its pixel position (truncated)
// int32: the selected timeline row (scene cameras are 0x10000040 + index)
inline constexpr uint32_t kSelectedRow = 536;
inline constexpr uint32_t kGamma = 540;                       // float: picture gamma (default 2.2)
inline constexpr uint32_t kPanelFlagB = 544;                  // int32: display-panel flag
// int32: the shown frame came from the render helper's GPU path
inline constexpr uint32_t kFrameFromGpu = 548;
// int32: a decode job exists and is pending or running, or the helper asked for another pass of the same view
// (refine_pending)
inline constexpr uint32_t kDecodeBusy = 552;
// int32: the pane renderer, the model paint, the recording or a running job is busy
inline constexpr uint32_t kBusy = 556;
// int32: the last load of a file into the window succeeded (set by the load outcome; cleared when a parked
// open could not be started)
inline constexpr uint32_t kLastLoadOk = 560;
// 3 int32: counters of composed results, added objects and seeded objects
inline constexpr uint32_t kLandingCounts = 564;
// int64: bytes copied by the calling thread's copy-on-write detaches (SharedVec)
inline constexpr uint32_t kCopiedBytes = 576;
inline constexpr uint32_t kLandingCountD = 584;               // int32: a further counter of
inline constexpr uint32_t kPanelLayouts = 588;                // int32: display-panel relayouts counted
// float: process-wide total time spent shutting frame pacers down when viewer windows are destroyed, in
// milliseconds (a 64-bit steady-clock nanosecond sum divided by 1,000,000)
inline constexpr uint32_t kPacerShutdownMs = 592;
// float: process-wide total time spent in the close-time flush of settings and per-file records, in
// milliseconds, kept the same way
inline constexpr uint32_t kCloseFlushMs = 596;
inline constexpr uint32_t kSettingsFlag = 600;                // int32: a flag of the viewer settings
inline constexpr uint32_t kPanelFlagC = 604;                  // int32: display-panel flag
inline constexpr uint32_t kStateValueA = 608;                 // int32: an integer of the window state
// int32: a job count is at least 1, or a job of the pane waits
inline constexpr uint32_t kJobsRunning = 612;
inline constexpr uint32_t kJobCounts = 616;                   // 4 int32: four job counters
inline constexpr uint32_t kScriptLineCount = 632;             // int32: lines of the scripts list (104-byte entries)
inline constexpr uint32_t kPanelFlagD = 636;                  // int32: display-panel flag
// int32: length of the scripts card's name field (DisplayPanel::script_name_text)
inline constexpr uint32_t kScriptNameLength = 640;
inline constexpr uint32_t kPanelFlagE = 644;                  // int32: display-panel flag
// int32: display-panel flag (both of two panel conditions)
inline constexpr uint32_t kPanelFlagF = 648;
inline constexpr uint32_t kPanelFlagG = 652;                  // int32: display-panel flag
// 4 int32: a display-panel rectangle (left, top, right, bottom)
inline constexpr uint32_t kPanelRectA = 656;
// 3 int32: caret x (plus 8), y and a third value of the panel's text area
inline constexpr uint32_t kTextCaret = 672;
// 96 UTF-16 units: path of the open script, wide, terminated, cut to 95 characters
inline constexpr uint32_t kScriptPath = 684;
// 160 UTF-16 units: the scripts card's name field, wide, terminated
inline constexpr uint32_t kScriptName = 876;
inline constexpr uint32_t kPresentWindow = 1200;              // int64: the present window handle, 0 when none
inline constexpr uint32_t kRenderServiceValue = 1208;         // int32: an integer of the process's render service
inline constexpr uint32_t kChosenRigLight = 1212;             // int32: rig light being aimed, -1 none
inline constexpr uint32_t kRigHandlesVisible = 1216;          // int32: rig_handles_shown
// 3 floats: per rig light: handle pixel x (rig_light_handle)
inline constexpr uint32_t kRigHandleX = 1220;
inline constexpr uint32_t kRigHandleY = 1232;                 // 3 floats: handle pixel y
// 3 int32: the handle is where the light projects (pin direction 0, 0)
inline constexpr uint32_t kRigHandleInside = 1244;
inline constexpr uint32_t kRigHandlePinned = 1256;            // 3 int32: the handle is pinned at the free area's edge
inline constexpr uint32_t kLightsFixed = 1268;                // int32: bit 0 of the window's light flags
inline constexpr uint32_t kPanelFlagH = 1272;                 // int32: display-panel flag (readout 457)
inline constexpr uint32_t kPanelValueC = 1276;                // int32: display-panel integer
inline constexpr uint32_t kPanelValueD = 1280;                // int32: an integer of the window's panel state
// int32: the measure card's model size has a positive width and depth (DisplayPanel::model_size)
inline constexpr uint32_t kModelHasSize = 1284;
inline constexpr uint32_t kPickedObjectIndex = 1288;          // int32: picked scene object, -1 none
inline constexpr uint32_t kPickPart = 1292;                   // int32: the picked part (its first node), -1 none
inline constexpr uint32_t kNodeCount = 1296;                  // int32: nodes (304-byte records) of the shown scene
inline constexpr uint32_t kNodeCountAgain = 1300;             // int32: the same count
inline constexpr uint32_t kPanelFlagI = 1304;                 // int32: display-panel flag
inline constexpr uint32_t kTimelineShown = 1308;              // int32: the timeline is shown
inline constexpr uint32_t kTimelineDocked = 1312;             // int32: the timeline is shown and docked
inline constexpr uint32_t kPanelValueE = 1316;                // int32: display-panel integer
inline constexpr uint32_t kPanelValueF = 1320;                // int32: display-panel integer
inline constexpr uint32_t kPaneSize = 1324;                   // 2 int32: pane width and height
// 3 int32: three values of a display-panel rectangle (top, bottom, right)
inline constexpr uint32_t kPanelRectB = 1332;
inline constexpr uint32_t kPanelValuesG = 1344;               // 2 int32: two display-panel integers
inline constexpr uint32_t kBoneCount = 1352;                  // int32: bones of the shown scene
inline constexpr uint32_t kPointMeasuring = 1356;             // int32: point measuring is on
inline constexpr uint32_t kManualRig = 1360;                  // int32: manual-rig (landmark) mode is on
inline constexpr uint32_t kRigEditing = 1364;                 // int32: manual-rig editing of joints is on
inline constexpr uint32_t kPanelFlagJ = 1368;                 // int32: display-panel flag
inline constexpr uint32_t kWeightPaint = 1372;                // int32: weight-paint mode is on
inline constexpr uint32_t kBrushBone = 1376;                  // int32: the bone whose weights are painted, -1 none
// int64: a 64-bit value of the weight-paint skin, 0 when none
inline constexpr uint32_t kSkinDigest = 1384;
inline constexpr uint32_t kStrokeHasPoints = 1392;            // int32: the brush stroke record holds points
inline constexpr uint32_t kStrokeHasChanges = 1396;           // int32: the brush stroke record holds changed weights
// int32: cells of the bone's weight grid that are non-zero
inline constexpr uint32_t kWeightedCells = 1400;
inline constexpr uint32_t kWeightedMeanColumn = 1404;         // int32: mean column of those cells, -1 when none
inline constexpr uint32_t kWeightedMeanRow = 1408;            // int32: mean row, -1 when none
// int32: first row holding a non-zero cell (stays as set by the caller, -1, when none)
inline constexpr uint32_t kFirstWeightedRow = 1412;
inline constexpr uint32_t kLastWeightedRow = 1416;            // int32: last such row
// 4 floats: DisplayPanel::brush_size, DisplayPanel::brush_strength, DisplayPanel::brush_weight,
// DisplayPanel::brush_smoothing
inline constexpr uint32_t kBrush = 1420;
inline constexpr uint32_t kBrushMode = 1436;                  // int32: the weight card's mode byte
inline constexpr uint32_t kBrushOption = 1440;                // int32: a weight card option
inline constexpr uint32_t kStrokePoints = 1444;               // int32: points of the brush stroke (48-byte entries)
inline constexpr uint32_t kPaintDraftMissing = 1448;          // int32: no weight-paint draft is kept
inline constexpr uint32_t kPaintDraftDirty = 1452;            // int32: the weight-paint draft has unsaved strokes
// uint64: FNV-1a (64-bit prime 0x100000001B3, start value 0x14650FB0739D0383) over the bytes of the shown
// scene's 24-byte bone-name entries
inline constexpr uint32_t kBoneDigest = 1456;
inline constexpr uint32_t kPanelRectC = 1464;                 // 4 int32: a display-panel rectangle
inline constexpr uint32_t kSceneObjectCount = 1480;           // int32: entries of the scene-object list
inline constexpr uint32_t kRigFileFlag = 1484;                // int32: a flag set by the rig-file result
inline constexpr uint32_t kRigStates = 1488;                  // 3 int32: three rig conditions of the window
inline constexpr uint32_t kRigStateByte = 1500;               // int32: a rig state byte
inline constexpr uint32_t kAnimFileFlag = 1504;               // int32: a flag set by the animation-file result
inline constexpr uint32_t kRigCondition = 1508;               // int32: a further rig condition
// int32, added to: keys over all timeline tracks (40-byte keys)
inline constexpr uint32_t kTrackKeyCount = 1512;
inline constexpr uint32_t kGlobalCount = 1516;                // int32: a process-wide counter
// 260 UTF-16 units: the shown file's path (wide, terminated)
inline constexpr uint32_t kShownPath = 1520;
// 260 UTF-16 units: a second path of the window (wide, terminated)
inline constexpr uint32_t kPathB = 2040;
inline constexpr uint32_t kImagePanelValue = 2560;            // int32: an image-panel integer
inline constexpr uint32_t kRegionTool = 2564;                 // int32: the region tool is active
// 3 floats: selected joint's rotation as Euler angles in degrees (quat_to_euler_degrees)
inline constexpr uint32_t kSelectedJointEuler = 2568;
// 3 floats: the selected joint's position in the current pose
inline constexpr uint32_t kSelectedJointPosePosition = 2580;
inline constexpr uint32_t kPoseCondition = 2592;              // int32: a pose-editor condition
// 3 floats: the selected bone's world position (node_world_position)
inline constexpr uint32_t kSelectedJointWorld = 2596;
// int32, added to: pose clip keys (not marked, with data) over all tracks
inline constexpr uint32_t kPoseKeys = 2608;
// int32, added to: of those, keys whose bone index is not a bone of the scene
inline constexpr uint32_t kPoseKeysUnbound = 2612;
inline constexpr uint32_t kSelectedJointName = 2616;          // 64 bytes: name of the selected joint (terminated)
// 64 bytes: name of the bone of the first key of a track named "Pose" (terminated, first found)
inline constexpr uint32_t kPoseClipBone = 2680;
inline constexpr uint32_t kRigJobState = 2744;                // int32: state byte of the rig job (0 when none)
// int32: required canonical bones the skeleton lacks (missing_required_bones)
inline constexpr uint32_t kMissingBones = 2748;
// int32: seconds_to_frame of the animation time and the frames per second
inline constexpr uint32_t kAnimFrame = 2752;
inline constexpr uint32_t kClipCount = 2756;                  // int32: clips of the animation document
// int32: frame of the volume sequence, -1 when there is none
inline constexpr uint32_t kSequenceFrame = 2760;
inline constexpr uint32_t kPlayback = 2764;                   // 3 int32: three integers of the playback clock
inline constexpr uint32_t kPlaybackFlag = 2776;               // int32: a flag of the playback clock
inline constexpr uint32_t kPlaybackByte = 2780;               // int32: a byte of the playback state
inline constexpr uint32_t kPanelFloats = 2784;                // 2 floats: two display-panel values
inline constexpr uint32_t kCameraCount = 2792;                // int32: scene cameras (72-byte entries)
inline constexpr uint32_t kShownCameraTrackIndex = 2796;      // int32: shown_camera_track, -1 none
inline constexpr uint32_t kChosenCamera = 2800;               // int32: the chosen scene camera, -1 none
// int32: the camera-track view's zoom state: the scene camera whose wheel zoom waits to be taken, -1 none
inline constexpr uint32_t kCameraTrackZoom = 2804;
inline constexpr uint32_t kPanelFlagK = 2808;                 // int32: display-panel flag
// int32: the capture card's name is not empty (DisplayPanel::capture_settings)
inline constexpr uint32_t kCaptureNameSet = 2812;
// 3 int32: waiting, done and failed counts of the batch-run queue
inline constexpr uint32_t kQueueCounts = 2816;
// 96 UTF-16 units: a wide text of the window (terminated)
inline constexpr uint32_t kTextA = 2828;
// 64 UTF-16 units: the capture card's name (wide, terminated)
inline constexpr uint32_t kCaptureName = 3020;
inline constexpr uint32_t kSendFlag = 3148;                   // int32: the send card's session flag
// 48 UTF-16 units: the send card's text (wide, terminated)
inline constexpr uint32_t kSendText = 3152;
// int32: entries of the capture card's list (344-byte entries)
inline constexpr uint32_t kCaptureEntries = 3248;
// 6 floats: model pane only, pane size not 0: the first six floats of orbit_camera_for the pane size, in the
// order 3252, 3256, 3260, 3268, 3272, 3276
inline constexpr uint32_t kRenderCamera = 3252;
// float: the vertical field of view of render_camera_for the pane size
inline constexpr uint32_t kRenderCameraFov = 3264;
inline constexpr uint32_t kIconsReady = 3280;                 // int32: the window's icons are made
inline constexpr uint32_t kMaxClipFrames = 3284;              // int32: largest frame count of the scene's clips
inline constexpr uint32_t kAnimValue = 3288;                  // int32: an integer of the animation state
inline constexpr uint32_t kPanelRectD = 3292;                 // 2 int32: two values of a display-panel rectangle
inline constexpr uint32_t kPanelRectE = 3300;                 // 4 int32: a display-panel rectangle
inline constexpr uint32_t kPanelRectF = 3316;                 // 4 int32: a display-panel rectangle
inline constexpr uint32_t kPanelRectGSet = 3332;              // int32: a window rectangle is not empty
inline constexpr uint32_t kPanelRectHSet = 3336;              // int32: a second window rectangle is not empty
// int32: the gizmo's invalidation rectangle is not empty
inline constexpr uint32_t kGizmoRectSet = 3340;
inline constexpr uint32_t kGizmoValid = 3344;                 // int32: the gizmo is shown (GizmoFrame valid)
inline constexpr uint32_t kGizmoOrigin = 3348;                // 2 floats: gizmo centre in pixels
inline constexpr uint32_t kGizmoRect = 3356;                  // 4 int32: the gizmo rectangle
// 3 floats: pixel x of the three handle tips (origin + screen axis)
inline constexpr uint32_t kGizmoTipX = 3372;
inline constexpr uint32_t kGizmoTipY = 3384;                  // 3 floats: pixel y of the three handle tips
inline constexpr uint32_t kHoveredGizmoHandle = 3396;         // int32: -1 none
inline constexpr uint32_t kDraggedGizmoHandle = 3400;         // int32: -1 none
inline constexpr uint32_t kPickedPosition = 3404;             // 3 floats: picked object's local translation
inline constexpr uint32_t kPanelFlagL = 3416;                 // int32: display-panel flag
inline constexpr uint32_t kPanelFlagM = 3420;                 // int32: display-panel flag
inline constexpr uint32_t kPanelValueH = 3424;                // int32: display-panel integer
inline constexpr uint32_t kSelectionDrag = 3428;              // int32: a selection drag state is prepared
inline constexpr uint32_t kSelectionValue = 3432;             // int32: its kind byte, -1 when none
inline constexpr uint32_t kSelectionRows = 3436;              // int32: first row and count of the selection
inline constexpr uint32_t kPoseSolveWaiting = 3440;           // int32: a pose solve was asked for and not yet applied
// int32: number of pose-solve results applied so far (on_pose_solved)
inline constexpr uint32_t kPoseSolvesApplied = 3444;
inline constexpr uint32_t kSelectionValueB = 3448;            // int32: a further value of the selection drag
inline constexpr uint32_t kPickedRotation = 3452;             // 4 floats: picked object's local rotation quaternion
inline constexpr uint32_t kPickedScale = 3468;                // 3 floats: picked object's local scale
// 3 floats: centre of the picked part's world bounds (only with valid bounds)
inline constexpr uint32_t kPickedPartCentre = 3480;
inline constexpr uint32_t kPickedPartSize = 3492;             // 3 floats: size of those bounds
// 8 floats: pixel x of the eight corners of those bounds
inline constexpr uint32_t kPickedPartCornerX = 3504;
inline constexpr uint32_t kPickedPartCornerY = 3536;          // 8 floats: pixel y of the eight corners
// 8 int32: each corner projects (in front of the camera)
inline constexpr uint32_t kPickedPartCornerVisible = 3568;
// int32: the send card's selected item when its list mode is 1, else -1
inline constexpr uint32_t kSendItem = 3608;
inline constexpr uint32_t kFileFlag = 3612;                   // int32: a flag of the shown file's record
inline constexpr uint32_t kFileShown = 3616;                  // int32: a file path is set
inline constexpr uint32_t kOutputValid = 3620;                // int32: the crop or output rectangle has a size
// 2 int32: the output size: for models the render size for the pane (output_size_for, fit_output_to_pane),
// for pictures the shown image rectangle while cropping
inline constexpr uint32_t kOutputSize = 3624;
inline constexpr uint32_t kPanelDrag = 3632;                  // int32: a drag began on a panel control
inline constexpr uint32_t kPivotPick = 3636;                  // int32: pivot picking is on
inline constexpr uint32_t kPendingLight = 3640;               // int32: light placement armed, -1 none
inline constexpr uint32_t kPivotHit = 3644;                   // int32: the pivot-pick hover point lies on the surface
inline constexpr uint32_t kPivotRectSet = 3648;               // int32: the pivot-pick marker rectangle is not empty
inline constexpr uint32_t kPoseMode = 3652;                   // int32: pose mode is on
inline constexpr uint32_t kSelectedJoint = 3656;              // int32: -1 none
inline constexpr uint32_t kDraggedJoint = 3660;               // int32: -1 none
inline constexpr uint32_t kJointMarkCount = 3664;             // int32: joint marks copied (at most 64)
inline constexpr uint32_t kJointMarkX = 3668;                 // 64 int32: pixel x of each joint mark
inline constexpr uint32_t kJointMarkY = 3924;                 // 64 int32: pixel y
inline constexpr uint32_t kJointMarkVisible = 4180;           // 64 int32: the mark is visible
inline constexpr uint32_t kJointAxesShown = 4436;             // int32: the selected joint's axis handles are shown
// 6 floats: pixel x of the six axis handle tips (+x, -x, +y, -y, +z, -z)
inline constexpr uint32_t kJointAxisTipX = 4440;
inline constexpr uint32_t kJointAxisTipY = 4464;              // 6 floats: pixel y of the six tips
inline constexpr uint32_t kJointAxisTipVisible = 4488;        // 6 int32: each tip is drawn
// float: a float of the selected joint's rings (joint_ring_axes)
inline constexpr uint32_t kJointRingValue = 4512;
inline constexpr uint32_t kJointRingsExtent = 4516;           // 2 floats: width and height of joint_rings_rect
// int32, or-ed into: any ring of the selected joint is at its limit
inline constexpr uint32_t kJointRingAtLimit = 4524;
inline constexpr uint32_t kPanelFlagN = 4528;                 // int32: display-panel flag
inline constexpr uint32_t kAutorigCount = 4532;               // int32: entries (232 bytes) of the rig fitter's result
// float: lowest world up-coordinate of the bones foot_l, foot_r, ball_l, ball_r in the current pose minus the
// model's lowest point (only when the pose has one entry per bone and one of them exists)
inline constexpr uint32_t kFootHeight = 4536;
// int32: a pose drag (mode 10) runs outside manual-rig editing and the pose editor holds a pose for every
// bone (has_full_pose)
inline constexpr uint32_t kPoseDragFull = 4540;
// int32: the selected bone has a hand above it (hand_of_selected_bone)
inline constexpr uint32_t kHandFound = 4544;
// int32, added to: bones marked selected whose parent chain reaches that hand
inline constexpr uint32_t kHandBonesSelectedBelow = 4548;
inline constexpr uint32_t kMeanFingerCurl = 4552;             // float, added to: sum of the five curl values / 5
// 4 bytes: a further value of the hand-curl record, the one after its five curls (the spread, a float)
inline constexpr uint32_t kCurlValue = 4556;
inline constexpr uint32_t kRingKnobShown = 4560;              // int32: the ring knob of the selected joint projects
inline constexpr uint32_t kRingKnob = 4564;                   // 2 floats: its pixel position
inline constexpr uint32_t kPoseJointCount = 4572;             // int32: entries of the pose editor's joint list
inline constexpr uint32_t kJointPinned = 4576;                // int32: the selected joint is pinned
inline constexpr uint32_t kJointLimitDegrees = 4580;          // float: an angle of the selected joint in degrees
inline constexpr uint32_t kPanelValueI = 4584;                // int32: display-panel integer, 6 when not built
inline constexpr uint32_t kJointGizmoShown = 4588;            // int32: the selected joint's gizmo is shown
// 8 floats: its frame (32 bytes: centre and axes in pixels)
inline constexpr uint32_t kJointGizmo = 4592;
// 7 floats: the selected joint's pose entry (translation, rotation)
inline constexpr uint32_t kJointPose = 4624;
inline constexpr uint32_t kCaptureRunning = 4652;             // int32: a capture job runs
// int32: a value folded over the clips' frame and bone counts
inline constexpr uint32_t kClipFold = 4656;
inline constexpr uint32_t kSelectedClip = 4660;               // int32: selected clip index
inline constexpr uint32_t kClipEntries = 4664;                // int32: clips of the shown scene (104-byte entries)
inline constexpr uint32_t kTimelineTracksShown = 4668;        // int32: the timeline shows tracks
// int32: frames (96-byte entries) of the sprite preview, 0 when none
inline constexpr uint32_t kSpriteFrames = 4672;
// int32, added to: cells over all frames of the sprite preview
inline constexpr uint32_t kSpriteCells = 4676;
inline constexpr uint32_t kPickedPositionAgain = 4680;        // 3 floats: picked object's translation
inline constexpr uint32_t kPickedEuler = 4692;                // 3 floats: picked object's rotation as Euler degrees
// int32: the capture card has a region and the load box holds a picture
inline constexpr uint32_t kRegionReady = 4704;
inline constexpr uint32_t kLoadValue = 4708;                  // int32: an integer of the decode result box (LoadBox)
// int32: entries (40 bytes) of the image animation's track
inline constexpr uint32_t kTrackCount = 4712;
// int32: a value of that track when it has two entries or more
inline constexpr uint32_t kTrackValue = 4716;
// int32: a flag of that track when it has two entries or more
inline constexpr uint32_t kTrackFlag = 4720;
// 6 floats: the bounds box of the decode result, when valid
inline constexpr uint32_t kLoadBounds = 4724;
// 3 floats: the picked part's world translation (mat4_decompose; from the object's gizmo matrix when an
// object with a part pick is picked, else from the part's matrix)
inline constexpr uint32_t kPartTranslation = 4748;
inline constexpr uint32_t kPartEuler = 4760;                  // 3 floats: its rotation in Euler degrees
inline constexpr uint32_t kLoadSize = 4772;                   // 2 int32: two integers of the decode result box
inline constexpr uint32_t kPanelValueJ = 4780;                // int32: display-panel integer
inline constexpr uint32_t kLoadFlag = 4784;                   // int32: a flag of the decode result box
inline constexpr uint32_t kLoadValues = 4788;                 // 2 int32: two integers of it
// 2 floats: two floats of orbit_camera_for the pane (models only)
inline constexpr uint32_t kOrbitCameraValues = 4796;
inline constexpr uint32_t kPanelValueK = 4804;                // int32: a panel value kept by the window
inline constexpr uint32_t kShownFlag = 4808;                  // int32: a flag of the shown file
inline constexpr uint32_t kFieldOfView = 4812;                // float: the view's vertical field of view
inline constexpr uint32_t kPanelValueL = 4816;                // int32: display-panel integer
inline constexpr uint32_t kWindowCondition = 4820;            // int32: a window condition
inline constexpr uint32_t kWalkMode = 4824;                   // int32: walk mode is on
// int32: a splat walk session exists and reported its state
inline constexpr uint32_t kWalkRunning = 4828;
inline constexpr uint32_t kWalkMoving = 4832;                 // int32: walking with a non-zero speed
inline constexpr uint32_t kAnimFlag = 4836;                   // int32: a flag of the animation state
// int32: the selected clip index is valid and the clip passes the scene's clip check
inline constexpr uint32_t kSelectedClipValid = 4840;
inline constexpr uint32_t kSpriteFlag = 4844;                 // int32: a flag of the sprite-sheet run
// int32: undo steps + redo steps + 2, minus 1 when the baseline index is negative, minus 1 when no baseline
// is held
inline constexpr uint32_t kHistoryDepth = 4848;
inline constexpr uint32_t kSceneObjects = 4852;               // int32: scene objects (SceneObjectSource)
// int32: a compose is in flight, adds are in flight, an add batch waits, or a scene load waits
inline constexpr uint32_t kComposing = 4856;
inline constexpr uint32_t kComposeGeneration = 4864;          // int64: the compose request counter
inline constexpr uint32_t kAddsInFlight = 4872;               // int32: scene-object adds in flight
// uint64: FNV-1a (same prime and start value as bone_digest) over the first min(pose entries, bone count) x
// 24 bytes of the pose editor's pose; 0 when there is none
inline constexpr uint32_t kPoseDigest = 4880;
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
