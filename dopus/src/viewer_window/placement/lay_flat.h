// What placing the composed scene against the floor measures: the model's
// largest flat face (on a job, with the print check), how far a node hangs
// above the floor, the floor's height and the node that carries an object.
// The edits that act on them (laying flat, dropping onto the floor, the
// pivot to the bounds) are scene_edits/floor_placing.h. All work in the
// model's up axis: Z for a Z-up scene, else Y.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/lists/print_check.h"
#include "viewer_window/state/placement_state.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// The largest flat face of a triangle list: triangles are grouped by their
// normal (to about half a degree) and their plane (to 1/1000 of the mesh's
// extent); the group of the largest area wins. `normal` is its
// area-weighted unit normal (outward for counter-clockwise triangles).
// False when no triangle has an area.
bool largest_flat_face(std::span<const Vec3> positions, std::span<const uint32_t> indices, Vec3& normal,
                       double& area);

// The largest flat face of a scene in world space (the nodes under their
// world matrices), with node 0's world matrix as its frame; not measured
// without geometry.
FlatFaceMeasure flat_face_of(const Scene& scene);

// Measures the largest flat face (flat_face_of) of `scene`, the shown model
// when `model_shown`, on the UI thread and keeps it; false (and nothing
// measured) without geometry.
bool measure_flat_face(const Scene& scene, bool model_shown, PlacementState& placement);

// The shown content a print measure is made for, which the measure must
// still match when it lands: whether a model is shown, the window's decode
// ticket and adopted compose ticket, and the shown file.
struct PrintTicket {
    bool model_shown = false;
    uint64_t decode_ticket = 0;
    uint64_t adopted_ticket = 0;
    std::wstring path;
};
// The window's now.
PrintTicket print_ticket(const ViewerState& state);

// What the measuring job hands back (VWM_PRINT_MEASURED): the face and the
// print check of the model of that open (the window's decode ticket) of that
// path, as composed by that composition (the adopted compose ticket).
// `composed`: measured on a composition, whose face is not taken (the face
// stays the one measured on the opened model).
struct FlatFaceMeasured {
    uint64_t decode_ticket = 0;
    uint64_t adopted_ticket = 0;
    std::wstring path;
    bool composed = false;
    FlatFaceMeasure face;
    PrintCheck check;
};

// Forgets the kept face (the print card shows none) and measures the shown
// model's on a detached job; false when nothing was started (no model, no
// triangles, or no thread, which is logged).
// `scene` is the shown one, `shown` its print_ticket.
bool start_flat_face_measure(const Scene& scene, const PrintTicket& shown, PlacementState& placement,
                             DisplayPanel& panel, HWND window);
// The print check of a composition just adopted, on a detached job: the
// shown check is forgotten at once (the print card shows "Not measured"),
// and `geometry` (the composition's positions and indices; a scene sharing
// the shown one's is made when it is null or holds another count of
// positions) is measured with the shown scene's nodes and bounds. False when
// nothing was started (no model, or no thread: "print: no thread to measure
// the composed models"). `scene` is the shown one, `shown` its print_ticket,
// `placement` the window's (its face is shown with the check).
bool measure_composed_print(const Scene& scene, const PrintTicket& shown, const PlacementState& placement,
                            DisplayPanel& panel, HWND window, std::shared_ptr<Scene> geometry);

// VWM_PRINT_MEASURED: the measured face is kept, and it and the check are
// shown on the print card (the display panel keeps the check's figures) when the model they were measured on is still the one shown.
// `shown` is the window's print_ticket now.
void flat_face_landed(const PrintTicket& shown, PlacementState& placement, DisplayPanel& panel, HWND window,
                      LPARAM lparam);

// The lowest point of node `node` along up, minus the floor height; false
// for a node out of the scene or one without vertices. The lowest point is
// kept in the window's placement.height until the node, its placement or
// the scene's content changes.
bool height_above_floor(const ViewerState& state, int32_t node, float& height);

// The node that carries object `object` (its first row of the composed
// scene), or -1; a model shown alone carries everything on object 0.
int32_t object_first_row(const ViewerState& state, int32_t object);

// The part the pick stands for: in a model pane with an object picked that
// is not a group, the node that carries it (object_first_row); else -1.
int32_t picked_object_part(const ViewerState& state);

// The scene bounds' minimum along up plus the floor offset (the offset
// alone when the bounds are not valid).
float floor_height(const ViewerState& state);

}  // namespace tarnwick::dopus
