// Skin binding and skeleton fitting of the shown model through the window's
// automatic-rig job: a bind of the current skeleton asked for after reach,
// falloff or rigid changes (never waiting: while a job runs the bind is only
// marked pending), a fit from the 13 guide joints the user placed, the one
// place where the job's results are taken (sync_rig_binding), guide
// placement with its guessed guides (VWM_RIG_MANUAL), and entering and
// leaving weight painting.
//
// Timer 13 polls sync_rig_binding every 100 ms while the job runs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/rig/fit/guide_joints.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/rig/joint_tools.h"
#include "viewer_window/state/small_predicates.h"

namespace tarnwick::dopus {

struct ViewerState;
struct BoneReach;
struct ModelRig;
class DisplayPanel;
struct PaneFrameState;
struct PaneHandles;
class AutorigJob;

inline constexpr UINT_PTR kRigJobTimer = 13;
inline constexpr UINT kRigJobPollMs = 100;

// The guides a guess job found, for the guide request it was started for.
struct RigManualGuides {
    uint64_t request = 0;
    AutorigGuides guides;
};

// Joints are being adjusted or guides placed by hand: the fit is being
// edited, and "Done" and "Discard changes" end it.
bool fitting_skeleton(const ViewerState& s);

// A bind of the current skeleton with the rig's reach list (sized to the
// bones) and rigid flag; only marked pending while a job runs. Nothing
// unless `model_pane` (the pane shows a model) and the shown scene `scene`
// has bones. `window`, `rig` and `autorig` are the window, its rig and its
// rig job (polled on the window's timer while it runs).
void request_skin_bind(bool model_pane, const Scene& scene, HWND window, ModelRig& rig, AutorigJob& autorig);
// A fit from the fitting guides when all 13 are placed; false otherwise or
// when the job could not start. The arguments as for request_skin_bind.
bool start_guide_fit(bool model_pane, const Scene& scene, HWND window, ModelRig& rig, AutorigJob& autorig);
// "Fit a skeleton" (and "Rig the shape" with `shape`, `rig_ids`): the
// automatic rigger on the model with the landmarks and, while guides are
// placed by hand, those guides; nothing while a fit of the guide placement
// is still running. False when no job started (another run goes on).
bool start_skeleton_fit(ViewerState& s, HWND window, bool shape);
// Takes a finished job's result (a stale or overtaken bind is dropped, a
// pending bind started), reports a failure once, and keeps timer 13 running
// while the job runs.
void sync_rig_binding(ViewerState& s);
// The rig card's buttons that follow the rig, as rig_card_view reads them.
struct RigCardButtons {
    bool manual_placement = false;
    std::u16string moving_joint;
    bool remove_skeleton = false, linkable = false, in_library = false, clear = false;
    bool savable = false, loadable = false, unsaved = false;
    std::u16string status;
};
// What the rig card shows as the window stands: a model shown, its bones, a
// rig job running, joints adjusted, painting, the rig equal to its file, the
// file line, the buttons and the joint rows.
struct RigCardView {
    bool available = false;
    uint32_t bones = 0;
    bool job_running = false, adjusting = false, painting = false, paint_possible = false;
    bool file_matches = false;
    std::u16string file_line;
    RigCardButtons buttons;
    JointRows joints;
};
RigCardView rig_card_view(const ViewerState& s);
// Hands the rig card `view` (`rig` and `panel` are the window's), with timer
// 13 kept running on `window` while `autorig` has something for the window:
// a result that finished meanwhile is then taken by the timer's
// sync_rig_binding. For changes that leave the job, the skeleton and the
// skin's size as they were.
void show_rig_card(const RigCardView& view, ModelRig& rig, DisplayPanel& panel, HWND window, const AutorigJob& autorig);
// "Stop" (`rig_ids::kStop`): cancels the job.
void cancel_rig_job(ViewerState& s);
// A fit or bind weighs a skeleton or mesh that is about to go: one that runs
// stops, and one that finished but whose result the window's poll has not
// taken yet is dropped too.
void drop_rig_job(ViewerState& s);

// A fit's or bind's result was taken: the guides it was fitted to (when any
// is placed) become the window's, and the pane's landmark handles are
// cleared.
void adopt_rig_landmarks(const AutorigJob& autorig, ModelRig& rig, PaneHandles& handles);

// Opens the history group of a fit or a joint adjustment, once: pending
// edits become a step of their own and the undo depth is remembered (a
// discard undoes back to it); further calls do nothing until
// end_joint_adjustment closes the group.
void open_edit_group(ViewerState& s);

// "Adjust joints" (`rig_ids::kAdjustJoints`): on a model with bones, while neither joints are
// adjusted nor weights painted, the joints' marks can be dragged to move the
// skeleton's rest pose. Pending edits become a step first and the history
// group opens (unless a fit opened it). Always true.
bool start_joint_adjustment(ViewerState& s, HWND window);
// A joint drag moved the edited pose during the adjustment: it becomes the
// skeleton's rest pose (the inverse binds follow, so the mesh stays put),
// and the pane is asked for a new frame.
void adopt_adjusted_rest(const PoseEdit& edit, ModelRig& rig, Scene& scene, PaneFrameState& frame);
// The release of such a drag: the skin is bound again and the drag is a step.
void end_adjusting_drag(ViewerState& s);
// The fitting card's "Done" and "Discard changes" (`rig_ids`) while joints are adjusted or
// guides placed: "Done" keeps the changes as they stand; "Discard" ends a
// fit (cancelling its job) and undoes back to where the group opened. Both
// end the adjustment and the fit and close the group and the popup. Always
// true.
bool end_joint_adjustment(ViewerState& s, HWND window, bool discard);

// Starts guide placement: the guides of the last fit, else those read off
// the skeleton, else a guess job posting VWM_RIG_MANUAL.
void enter_rig_manual(ViewerState& s);
// The guess job's guides land (VWM_RIG_MANUAL) while they are still wanted.
void rig_manual_landed(ModelRig& rig, HWND window, LPARAM lparam);

// Weight painting can start: a model pane with bones and one influence per
// vertex, no rig job running.
bool weight_paint_possible(const ViewerState& s);

// Turns weight painting on (fitting and manual placement off), the locks
// sized to the bones, the paint bone kept in range; false when it cannot.
bool enter_weight_paint(ViewerState& s, HWND window);
// Leaves weight painting when it is on; true when it was.
bool leave_weight_painting(ViewerState& s);

}  // namespace tarnwick::dopus
