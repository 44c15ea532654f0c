// Posing a rigged model from the pose card ("Pose a limb"): posing begins
// when the card opens on a model with bones and skin and ends when it
// closes. The edited pose is shown through the model's one-frame "Pose"
// clip, which is selected while posing; leaving without an edit gives the
// clip selection back. The card's presses (history, reset, mirror, pin, the
// body presets and hand shapes, the tool and chain) act on the edited pose,
// and the card shows the held joint, its angles and a hint.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/anim/pose_presets.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct ViewerState;
struct PaneHandles;
struct PoseHandles;
struct PoseSession;
struct SkeletonFacts;
class DisplayPanel;

// The shown skeleton's pelvis chain and limbs, looked up again only when
// its names or parents changed.
const SkeletonFacts& skeleton_facts(const ViewerState& state);

// A model pane whose scene has bones and at least one skin influence.
bool has_skin(const ViewerState& state);
// Manual placement on a model with bones, or skin and the pose card open.
bool joints_interactive(const ViewerState& state);
// The selected clip is a one-frame "Pose" clip.
bool pose_clip_shown(const ViewerState& state);
// The index of the model's "Pose" clip (the posed skeleton kept as a clip of
// one frame), -1 when it has none.
int32_t pose_clip_index(const Scene& scene);

// The edited pose into the scene's one-frame "Pose" clip (added and
// selected when there is none, selected when another clip was); the pane is
// asked for a new frame. Nothing without an edited pose that fits.
void store_pose_clip(ViewerState& state, HWND window);
// Stores the pose when it changed since it was last stored.
void commit_pose(ViewerState& state, HWND window);
// Begins or ends posing to follow joints_interactive; refreshes the card
// while posing goes on.
void set_pose_mode(ViewerState& state, HWND window);
// Another model is shown: the pose of the one before is dropped (nothing is
// stored into the new model) and posing begins again when the card is open.
void posing_for_new_model(ViewerState& state, HWND window);
// After a drag or a press changed the edited pose: stored, and the card and
// the marks follow.
void after_pose_edit(ViewerState& state, HWND window);

// The pose across a composition: the composed scene is made from the
// objects' own models, which hold neither the edited pose nor the "Pose"
// clip made from it. `pose` is the edited pose while posing, else the keys
// of the scene's "Pose" clip (empty: nothing to carry); `shown` is whether
// that clip was the selected one.
struct PoseCarry {
    std::vector<BonePose> pose;
    int32_t selected = -1;
    bool shown = false;
};
PoseCarry pose_before_compose(const ViewerState& state);
// After the composed scene replaced the shown one (and its clips were
// followed): the pose is cut to the new skeleton or grown by the rest pose
// of each bone beyond it (the edited pose, its rest, history and pins too),
// the held and selected joint kept while still a bone, and the "Pose" clip
// made again from it, selected again when it was.
void pose_after_compose(ViewerState& state, HWND window, PoseCarry carry);

// The limb (upper, middle, end bone) whose middle or end bone is held; false
// for none.
bool limb_of_held_joint(const ViewerState& state, std::array<int32_t, 3>& out);
// The bones a drag of the held joint solves, root first: for an elbow, a
// hand, a knee or a foot its arm or leg from the upper bone down to it (the
// collar and the hip stay), at most the card's chain length of them; else
// `edit`'s drag chain of that length. The caller has made the held joint
// `edit`'s selected one.
std::vector<int32_t> limb_drag_chain(const ViewerState& state, const PoseEdit& edit);
// The held joint (the window's picked joint) and the limb limb_of_held_joint
// finds for it, as a value.
struct HeldLimb {
    int32_t joint = -1;
    bool on_limb = false;
    std::array<int32_t, 3> limb{};
};
HeldLimb held_limb(const ViewerState& state);
// The same chain from the skeleton `bones` and the held joint's limb `held`.
std::vector<int32_t> limb_drag_chain(const std::vector<Bone>& bones, const HeldLimb& held, const PoseEdit& edit);

// The card's hint line for the held joint of `handles` (the window's pane
// handles) in the pose session `session`, `skinned` when the model has skin
// to pose (has_skin). The edited pose in `handles` takes the held joint as
// its selected one before its drag chain is read.
std::u16string pose_hint(const Scene& scene, const PoseSession& session, bool skinned, PaneHandles& handles);

// The held joint, its angles, the buttons that apply to it, the hand card,
// the joint list and the hint. The hand card's Curl and Spread are read back
// from the pose (their shape with them) when the held hand or the pose's
// revision differs from the one they were last applied to or read from.
void sync_pose_panel(ViewerState& state);

// The hand card's "Curl" and "Spread" moved since they were last read: the
// held hand's five finger curls move by the change of "Curl" (each kept
// within 0 .. 1) and take "Spread"; when the pose takes them the pose is
// stored and the card, the chrome and the view follow. False when no hand
// is held, nothing moved or the pose refused them.
bool apply_pose_blend(ViewerState& state, HWND window);
// Angles typed (or scrubbed) into the pose card's three angle fields since
// they were last read: the held joint takes that rotation (Euler degrees, as
// the fields show it), one undo step, and the pose is stored and the card,
// the chrome and the view follow. False when nothing was typed, no joint is
// held or the pose refused it.
bool apply_typed_joint_angles(ViewerState& state, HWND window);
// The pose handles take the pose card's settings: the chain the solver
// moves (2 to 5 joints) and the tool's handle mode.
void take_pose_card_settings(const DisplayPanel& panel, PoseHandles& pose);

// The pose card's presses (`pose_ids`): "Undo", "Clear pose", "Key pose",
// "Reset joint", "Mirror", "Pin joint", the hand sliders, the hand shapes,
// the body presets, the tool tiles and the chain. `claimed` is false for any
// other id. "Key pose" keys the edited pose at the playhead into the
// timeline's "Pose" track (the held joint and the bones turned from the pose
// the timeline gives there, or every bone when none is), the animation is
// saved and the track rows follow; the pose is stored in the "Pose" clip.
bool pose_card_press(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
