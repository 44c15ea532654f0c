// Records of the viewer window's inspection ids that in-process tools send
// through send_viewer_request (tarnwick/viewer/window.h), each size-stamped
// at offset 0; little-endian, offsets in bytes.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

// 0x1401: the log of the model frames that arrived (the first 96 since the
// model was shown, or since 0x1402 cleared the log).
inline constexpr UINT kFrameLogMessage = 0x1401;
// 0x1402 (send_viewer_command, no record): clears the log.
inline constexpr UINT kFrameLogClearMessage = 0x1402;
namespace frame_log {
inline constexpr uint32_t kSize = 7696;
inline constexpr uint32_t kStored = 4;      // int32: entries below, 0-96
inline constexpr uint32_t kRecorded = 8;    // int32: frames that arrived
inline constexpr uint32_t kDropped = 12;    // int32: 1 when frames arrived that are not stored
inline constexpr uint32_t kEntries = 16;    // the entries, oldest first
inline constexpr uint32_t kEntryBytes = 80;
inline constexpr uint32_t kEntriesKept = 96;
// Within an entry:
inline constexpr uint32_t kSequence = 0;      // uint32: 1 for the first frame
inline constexpr uint32_t kInteractive = 4;   // int32: a moving frame
inline constexpr uint32_t kNoPixels = 8;      // int32
inline constexpr uint32_t kIdentical = 12;    // int32: the same bytes as the frame shown before
inline constexpr uint32_t kSamples = 16;      // uint32
inline constexpr uint32_t kPasses = 20;       // uint32
inline constexpr uint32_t kWidth = 24;        // uint32
inline constexpr uint32_t kHeight = 28;       // uint32
inline constexpr uint32_t kRenderMs = 32;     // float
inline constexpr uint32_t kSettingsHash = 36; // uint32: FNV-1a of the settings and the camera
inline constexpr uint32_t kSinceInput = 40;   // float: ms since the last input, -1 unknown
inline constexpr uint32_t kWorkerMs = 44;     // 2 floats: the transport and lock waits
inline constexpr uint32_t kBoundsAngle = 68;  // float
inline constexpr uint32_t kEyeDistance = 72;  // float
}  // namespace frame_log

// 0x1406: where a control is on the window.
inline constexpr UINT kControlLocationMessage = 0x1406;
namespace control_location {
inline constexpr uint32_t kSize = 36;
inline constexpr uint32_t kId = 4;       // int32, in: the control
inline constexpr uint32_t kShown = 8;    // int32: 1 when a click at its centre reaches it
inline constexpr uint32_t kCentre = 12;  // 2 int32: x, y in client pixels
inline constexpr uint32_t kRect = 20;    // 4 int32: left, top, right, bottom
}  // namespace control_location

// 0x1407: one row of the display panel's scene tree, laid out at the
// window's client size. For a row index outside the rows only the tree's
// top, bottom and the row count are written.
inline constexpr UINT kSceneTreeRowMessage = 0x1407;
namespace scene_tree_row {
inline constexpr uint32_t kSize = 188;
inline constexpr uint32_t kRow = 4;           // int32, in: the row index
inline constexpr uint32_t kExists = 8;        // int32: 1 when the row exists
inline constexpr uint32_t kTreeLeft = 12;     // int32
inline constexpr uint32_t kRowTop = 16;       // int32: rows follow from the tree's top, less its scroll
inline constexpr uint32_t kTreeRight = 20;    // int32
inline constexpr uint32_t kRowBottom = 24;    // int32
inline constexpr uint32_t kTreeTop = 28;      // int32
inline constexpr uint32_t kTreeBottom = 32;   // int32
inline constexpr uint32_t kButtonsRight = 36; // int32: the tree's right edge less its scroll gutter
inline constexpr uint32_t kRowCount = 40;     // int32
inline constexpr uint32_t kDepth = 44;        // int32: the row's indent level
inline constexpr uint32_t kSelected = 48;     // int32: 1 when the row is selected
inline constexpr uint32_t kName = 52;         // UTF-16, at most 63 units and a NUL
inline constexpr uint32_t kNameUnits = 64;
inline constexpr uint32_t kObject = 184;      // int32: the row's scene object (-1 none)
}  // namespace scene_tree_row

// 0x1441: the controls of what the window shows.
inline constexpr UINT kControlListMessage = 0x1441;
namespace control_list {
inline constexpr uint32_t kSize = 69644;
inline constexpr uint32_t kCount = 4;      // int32: entries, at most 512
inline constexpr uint32_t kMore = 8;       // int32: 1 when more than 512 are shown
inline constexpr uint32_t kEntries = 12;
inline constexpr uint32_t kEntryBytes = 136;
inline constexpr uint32_t kEntriesKept = 512;
// Within an entry: the id, the rectangle (left, top, right, bottom), the
// flags enabled, active, toggles, passive and ranged (int32 0 or 1 each),
// then the label (UTF-16, at most 47 units and a NUL).
inline constexpr uint32_t kId = 0;
inline constexpr uint32_t kRect = 4;
inline constexpr uint32_t kFlags = 20;
inline constexpr uint32_t kLabel = 40;
inline constexpr uint32_t kLabelUnits = 48;
}  // namespace control_list

// 0x1443: both timeline views of the docked timeline at a point, the panel
// laid out at the window's client size first. Answered (1) only when the
// panel holds both views. The graph comes first: its hit at the point
// (while the graph is the view shown), then the key rows.
inline constexpr UINT kTimelinePickMessage = 0x1443;
namespace timeline_pick {
inline constexpr uint32_t kSize = 72;
inline constexpr uint32_t kPoint = 4;          // 2 int32, in: x, y in client pixels
inline constexpr uint32_t kGraphHit = 12;      // int32: 1 when the graph is shown and a key of it is at the point
inline constexpr uint32_t kGraphCurve = 16;    // int32: the curve hit (-1 none)
inline constexpr uint32_t kGraphKey = 20;      // int32: its key (-1 none)
inline constexpr uint32_t kGraphCurves = 24;   // int32: the graph's curves
inline constexpr uint32_t kDocked = 28;        // int32: 1 when the timeline is docked
inline constexpr uint32_t kDockHeight = 32;    // int32: its height in pixels (0 undocked)
inline constexpr uint32_t kRowsView = 36;      // 3 floats: the key rows' first and last shown time, the playhead
inline constexpr uint32_t kSelectedTime = 48;  // float: the first selected key's time (0 none)
inline constexpr uint32_t kSelectedRow = 52;   // int32: its row (-1 none)
inline constexpr uint32_t kSelectedKey = 56;   // int32: its index on the row (-1 none)
inline constexpr uint32_t kRowKeys = 60;       // 3 int32: the keys on rows 0, 1 and 2 (-1 for no such row)
}  // namespace timeline_pick

// 0x1445: the key rows' hit test at a point, and one key named by row and
// index. The panel is laid out at the client size first; answered (1)
// whenever the panel holds the key rows, a row or key that is not there
// leaving its fields 0.
inline constexpr UINT kTrackPickMessage = 0x1445;
namespace track_pick {
inline constexpr uint32_t kSize = 56;
inline constexpr uint32_t kX = 4;             // int32, in: the point's x, and the row named
inline constexpr uint32_t kY = 8;             // int32, in: the point's y, and the key named on that row
inline constexpr uint32_t kSpare = 12;        // int32, in: not read
inline constexpr uint32_t kHit = 16;          // int32: 1 when a key is at the point
inline constexpr uint32_t kHitRow = 20;       // int32 (-1 none)
inline constexpr uint32_t kHitKey = 24;       // int32 (-1 none)
inline constexpr uint32_t kRows = 28;         // int32: every row, folded or not
inline constexpr uint32_t kKeyTime = 32;      // float: the named key's time in seconds
inline constexpr uint32_t kKeyFrame = 36;     // int32: that time in whole frames at the view's rate
inline constexpr uint32_t kKeyKind = 40;      // int32: 0 key, 1 breakdown, 2 hold, 3 extreme
inline constexpr uint32_t kKeySelected = 44;  // int32: 1 when the key is selected
inline constexpr uint32_t kPlayhead = 48;     // float: the view's current time
inline constexpr uint32_t kRowKind = 52;      // int32: the named row's target kind (1 object, 2 camera, 3 setting)
}  // namespace track_pick

// 0x145D: the pane drawn once by the GPU panel renderer (read back) and once
// by the CPU painter at the client size, compared on blue, green and red.
// Answered (1) when the comparison ran; an empty client area, or no device
// to draw with, answers 0.
inline constexpr UINT kPanelParityMessage = 0x145D;

// The process-wide statistics of the panel raster cache, as the 0x145D
// answer carries them: the milliseconds spent replaying a cached raster and
// rasterising the panel anew, how many times each ran, and the size of the
// last rasterisation (its draw commands, its raster spans and the pixels
// those spans cover).
struct PanelPaintStatistics {
    double replay_ms = 0;       // 0
    double raster_ms = 0;       // 8
    uint64_t replays = 0;       // 16
    uint64_t rasters = 0;       // 24
    uint32_t commands = 0;      // 32: of the last rasterisation
    uint32_t spans = 0;         // 36
    uint64_t span_pixels = 0;   // 40: the spans' total length
};
static_assert(sizeof(PanelPaintStatistics) == 48);

namespace panel_parity {
inline constexpr uint32_t kSize = 624;
inline constexpr uint32_t kResult = 4;     // uint8: 1 when the comparison ran
inline constexpr uint32_t kMeanDiff = 8;   // double: mean absolute difference of the compared bytes / 255
inline constexpr uint32_t kMaxDiff = 16;   // int32: the largest difference of one byte
inline constexpr uint32_t kMaxAt = 20;     // 2 int32: the pixel (x, y) that holds it
inline constexpr uint32_t kCompared = 28;  // 2 int32: the compared width and height
inline constexpr uint32_t kFrameMs = 40;   // double: building the GPU frame
inline constexpr uint32_t kStatistics = 48;  // PanelPaintStatistics, after the CPU paint
inline constexpr uint32_t kCpuMs = 96;     // double: the CPU paint with its GDI flush
inline constexpr uint32_t kStem = 104;     // wide text, in: when not empty, both pictures are written as raw
inline constexpr uint32_t kStemUnits = 260;  // BGRA to <stem>.gpu.bgra and <stem>.cpu.bgra
static_assert(kStem + kStemUnits * 2 == kSize);
static_assert(kStatistics + sizeof(PanelPaintStatistics) == kCpuMs);
}  // namespace panel_parity

}  // namespace tarnwick::dopus
