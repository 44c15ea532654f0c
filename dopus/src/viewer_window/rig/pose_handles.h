// Posing a rigged model in the pane: the edited pose the window keeps (the
// core's pose editor, begun from the rest pose), the joints' marks on
// screen, the selected joint's limb swivel ring and its twist ring, and the
// drags that turn a limb about its ring, pull a joint's chain toward the
// pointer, twist a joint about the view direction or move one joint of the
// skeleton on the view plane. Each drag takes the pointer in pane pixels
// and says whether the pose changed.
//
// A function that takes `pose` (PoseHandles) or `edit` (PoseEdit) beside
// the scene changes only those: the window's own pose handles
// (s.handles.pose) or its edited pose (s.handles.pose.edit).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/ui/pose_overlays.h"
#include "tarnwick/ui/transform_gizmo.h"
#include "viewer_window/rig/pose_solve.h"
#include "viewer_window/state/handles_state.h"

namespace tarnwick::dopus {

struct ViewerState;
struct PaneFrameState;

// The pointer at (x, y), in pixels of a width x height pane: where a drag
// of the pose handles is.
struct PanePoint {
    uint32_t width = 0, height = 0;
    float x = 0, y = 0;
};

// The edited pose fits the skeleton `bones` (begun from its rest pose when
// it did not), with `selected` the window's chosen bone (the begun pose's
// selected joint when it is one of them); false without bones.
bool ensure_edited_pose(const std::vector<Bone>& bones, int32_t selected, PoseEdit& edit);
// World positions of the joints in the edited pose (the rest pose while
// none fits); empty without bones.
std::vector<Vec3> joint_points(const ViewerState& s);

// Whether the joints' marks are shown and picked: in a model pane with
// bones, not in the manual rig, while the pose handles are on, the panel
// shows its pose card or the pane is in its pose mode.
bool joint_marks_active(const ViewerState& s);
// The edited pose can be drawn as a skeleton: it holds a pose of one joint
// for every bone, and has been changed since it began (it differs from
// the rest pose it began from).
bool joints_drawable(const ViewerState& s);
// The marks laid out for a width x height pane, and the selected joint's
// knob (its mark), kept in `pose`'s layout members (mutable: the const
// read of where the marks are lays them out too).
void relayout_joint_marks(const ViewerState& s, const PoseHandles& pose, uint32_t width, uint32_t height);
// The nearest shown mark within 15 pixels, the selected joint when the
// point is within 3 pixels of its knob; -1 for none or while not shown.
int32_t joint_mark_at(const ViewerState& s, float x, float y);
// The twist handle kind, the selected joint's mark shown, and the point
// 62 +- 9 pixels from it.
bool on_twist_ring(const ViewerState& s, float x, float y);

// The limb ring of the selected joint when it is the middle or end of an
// arm or a leg ("upperarm_l", "lowerarm_l", "hand_l" and so on) that is
// bent by more than 3% of its upper length; false otherwise.
bool limb_ring(const ViewerState& s, LimbRing& ring);
// The ring's knob and middle joint in pane pixels; false when either is
// behind the camera.
bool limb_ring_screen(const ViewerState& s, uint32_t width, uint32_t height, std::array<float, 4>& out);
// The point within 9 pixels of the knob, unless a joint mark under it is
// nearer.
bool on_ring_knob(const ViewerState& s, uint32_t width, uint32_t height, float x, float y);

// The key a solve is asked under: the selected joint, the scene's revision,
// the pose's changed mark and the window's pose counter.
uint64_t pose_key(const ViewerState& s);
// The chosen bone is set and flagged for highlighting.
bool joint_selected(const ViewerState& s);

// Turns the limb about its ring by the angle whose ring point lands nearest
// the pointer (the cost adds 30 x angle² to the squared pixel distance;
// 5-degree steps, then 5/12-degree steps about the best); nothing below
// 1e-5 radians. `mirror` carries the edit to the other side. The ring is
// found on the edited pose once it is made sure of, so the window is taken
// once.
bool drag_joint_ring_in(ViewerState& s, PanePoint at, bool mirror);
// Where the pointer ray meets the view plane through the press's target
// point; false when it runs along the plane or meets it behind the eye.
bool ik_target_point(const ViewerState& s, uint32_t width, uint32_t height, float x, float y, Vec3& hit);
// Pulls the selected joint's chain toward that point: a joint on the pelvis
// chain moves straight there (true when it moved); any other asks the solve
// job (ask_pose_solve_toward), whose answer lands later.
bool drag_ik_target_in(ViewerState& s, HWND window, PanePoint at, bool mirror);
// The reach pass's strength for an ask of a drag: a push of 3% of the
// model's diagonal while a limb drag is possible, else 0 (none).
float limb_reach_strength(const ViewerState& s);
// Asks the solve job to draw the held joint's chain as `aim` says
// (ask_pose_solve) and keeps the target, the pose's key and the mirror
// asked for in `pose`. Nothing, false, when the same target was asked from
// the same pose.
bool ask_pose_solve_toward(const Scene& scene, const PoseSolveFacts& facts, PoseHandles& pose, PoseSolveState& solve,
                           HWND window, const PoseSolveAim& aim);
// A limb solve's answer was taken into the edited pose: mirrored when asked,
// the pins kept, the pose stored and the card, the marks and the pane follow.
void limb_solve_landed(ViewerState& s, HWND window);

// The held joint's limb handles can be dragged: the joint marks are active,
// neither joint adjustment nor a hand fit runs, the Move tool (ring mode 0)
// is chosen and a joint is held.
bool limb_drag_possible(const ViewerState& s);
// The six handles from the held joint's drag target (the joint, or where a
// limb handle's drag has taken the target), 0.1 x the model's diagonal
// along +X, -X, +Y, -Y, +Z and -Z, with the solve's out-of-reach flags. Not
// valid unless a limb drag is possible and the centre and every tip lie in
// front of the camera.
LimbHandles limb_handles(const ViewerState& s, uint32_t width, uint32_t height);
// The handles as the toolkit's joint arrows (arrow k is arm k), the way
// they are painted and hit.
ui::JointArrows joint_arrows_of(const LimbHandles& handles);
// The handle under (x, y) (ui::joint_arrow_hit): an arm under 8 pixels is
// skipped; the first tip within 11 pixels wins with `on_tip` set; else the
// arm line nearest the point below 9 pixels where the point lies 0.35 to 1
// along the arm; -1.
int32_t limb_handle_hit(const LimbHandles& handles, float x, float y, bool& on_tip);
int32_t limb_handle_at(const ViewerState& s, uint32_t width, uint32_t height, float x, float y, bool& on_tip);
int32_t limb_handle_at(const ViewerState& s, HWND window, float x, float y, bool& on_tip);
// The parameter along the grabbed handle's world axis, from the grab's
// origin, of the axis point nearest the pointer ray; false with no handle
// grabbed, an empty pane or a ray (nearly) along the axis.
bool axis_drag_parameter(const ViewerState& s, uint32_t width, uint32_t height, float x, float y, float& t);
bool axis_drag_parameter(const ViewerState& s, HWND window, float x, float y, float& t);
// A press over a joint mark and limb handle `handle` (-1 none) picks the
// joint unless the handle's end lies nearer the pointer than the mark.
bool press_picks_joint(const ViewerState& s, uint32_t width, uint32_t height, int32_t handle, float x, float y);
// The grab of limb handle `handle` at a point: its axis, the origin (the
// held joint, or where a limb handle's drag has taken its target) and the
// pointer's parameter along the axis from it; not valid when the ray runs
// along the axis.
struct LimbAxisGrab {
    bool valid = false;
    int32_t handle = -1;
    Vec3 origin;
    float parameter = 0;
};
LimbAxisGrab limb_axis_grab(const ViewerState& s, PanePoint at, int32_t handle);
// The grab is kept in `pose` (the handle, the origin, the parameter) and the
// target's drag along the axis begins; false, nothing kept, for a grab not
// valid.
bool begin_limb_axis_drag(PoseHandles& pose, const LimbAxisGrab& grab);
// One move of that drag: the target slides along the axis by the change of
// the parameter and the chain is asked toward it (a pelvis-chain joint moves
// there at once).
bool drag_limb_axis_in(ViewerState& s, HWND window, PanePoint at, bool mirror);
// Moves bone `bone` of the edited pose of the skeleton `bones` so that its
// world position becomes `point` (its parent staying); the pose is made sure
// of first (ensure_edited_pose, `selected` the window's chosen bone).
bool move_pelvis_chain(const std::vector<Bone>& bones, int32_t selected, PoseEdit& edit, int32_t bone,
                       const Vec3& point);
// Moves joint `joint` to where the pointer ray meets the view plane through
// it; with `follow` the joints below it move along, else they keep their
// places. The joints are read from the edited pose once it is made sure of.
bool drag_rig_joint_in(ViewerState& s, PanePoint at, int32_t joint, bool follow);
// A drag's move of the held joint: the pointer, the held joint (the window's
// chosen bone) and the view's camera for the pane (left as it is for an
// empty pane).
struct HeldJointDrag {
    PanePoint at;
    int32_t joint = -1;
    Camera camera;
};
HeldJointDrag held_joint_drag(const ViewerState& s, PanePoint at);
// Turns the selected joint about the view direction by the change of the
// pointer's angle about its mark (wrapped into (-pi, pi]).
bool twist_joint_on_ring_in(const Scene& scene, const HeldJointDrag& drag, PoseHandles& pose, bool fine);
// The Turn tool's free turn: the held bone turns about the axis right x dy +
// up x dx of the view by 0.01 radian a pixel of the pointer's move since
// the last one (with comfort unless `fine`); the point is in whole pixels.
bool free_turn_joint_in(const Scene& scene, const HeldJointDrag& drag, PoseHandles& pose, bool fine);
// The Size tool: the held bone `selected`'s scale at the press times
// max(0.05, 2^(((x - x0) - (y - y0)) / 120)).
bool size_joint_in(const Scene& scene, int32_t selected, PoseHandles& pose, int32_t x, int32_t y);
// The ring mode of the held joint's handles: 2 with the Size tool, else 1.
int32_t ring_mode(const ViewerState& s);
// The held joint's handles on screen: with the Turn tool three rings about
// the world X, Y and Z axes, with the Size tool three stems along the held
// bone's own axes and a uniform centre (handle 3), centred on the joint and
// 0.1 x the model's diagonal long before the layout scales them. Not valid
// unless the joint marks are active, neither the manual rig nor fitting
// runs, a joint is held with the Turn or Size tool, the joints number the
// bones and every tip lies in front of the camera.
ui::GizmoLayout pose_ring(const ViewerState& s, uint32_t width, uint32_t height);
// The handle of pose_ring under the point (0-2 an axis, 3 the centre in the
// Size tool), -1 for none or an invalid ring.
int32_t ring_under_pointer(const ViewerState& s, uint32_t width, uint32_t height, float x, float y);
// A ring drag: the held bone turns about world axis `ring_handle` (turned to
// point away from the viewer) by the change of the pointer's angle about
// the ring's centre, wrapped into (-pi, pi] (with comfort unless `fine`).
bool turn_on_axis_ring_in(ViewerState& s, PanePoint at, bool fine);
// A size stem's drag: component `ring_handle` of the held bone's scale at
// the press times max(0.05, 1 + the move along the stem in stem lengths).
bool size_on_axis_in(ViewerState& s, uint32_t width, uint32_t height, float x, float y);

// Pinned joints other than `selected` (the window's chosen bone) are put
// back when `changed`.
bool reapply_joint_pins(const std::vector<Bone>& bones, int32_t selected, PoseEdit& edit, bool changed);

// What the pointer is over with no drag: the held joint's ring or stem, or
// its limb handle (as a press would take it), else the joint mark; -1 for
// none of each. The marks are laid out again first (the view may have
// turned or zoomed since).
struct PoseHover {
    int32_t ring = -1, limb_handle = -1, joint = -1;
};
PoseHover pose_hover_at(const ViewerState& s, HWND window, float x, float y);
// What the pointer is over is lit; true when what is lit changed.
bool hover_pose_handles(PoseHandles& pose, const PoseHover& hover);
// Nothing is lit any more (the pointer left); true when something was.
bool clear_pose_hover(PoseHandles& pose);

// The pose press: the ring knob, the twist ring, one of the held joint's
// axis rings or size stems (pose_ring; its centre gives way to another
// joint's mark), one of its limb handles (unless a joint mark nearer than
// the handle's end is pressed) or a joint mark start a pose drag (the
// mark's joint becomes the selected one). False when none lies under the
// pointer.
bool begin_pose_drag(ViewerState& s, HWND window, int32_t x, int32_t y);
// One move of a pose drag.
bool drag_pose(ViewerState& s, HWND window, int32_t x, int32_t y, bool alt);
// The release: the drag's indices reset and the pose's changed mark clears
// when the chosen joint is flagged.
void end_pose_drag(ViewerState& s);

}  // namespace tarnwick::dopus
