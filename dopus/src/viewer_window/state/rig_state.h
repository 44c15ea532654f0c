// What the viewer window remembers about the shown model's rig besides the
// Scene's own bones and skin: the rig as the model's file gave it, the scene
// before the window replaced its skeleton, where the rig came from, the
// position digest taken at the decode, the side rigs read with the model,
// the rig last written, the card's status text, earlier skeletons kept for
// undo, the user's rig file and the skin binding's bookkeeping.
//
// The reach list is `reaches` and the rigid flag is `bind_flags[1]`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/rig/fit/guide_joints.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/anim/rig_records.h"

namespace tarnwick::dopus {

// The rig exactly as the model's file gave it.
struct AsReadRig {
    std::vector<Bone> bones;
    SharedVec<SkinInfluence> skin;
    uint64_t skin_id = 0;
    std::vector<AnimClip> clips;
    size_t vertex_count = 0;
    bool in_model_pane = false;  // the read happened in a model pane
};

// The side rigs read on the decode job for one model path.
struct SideRigBlock {
    std::wstring model_path;
    std::optional<RigAsset> kept;          // the "rig-" side file (models without a skeleton)
    std::optional<RigAsset> override_rig;  // the ".override" side file (models with one)
    std::optional<RigAsset> own_file;      // the user's rig file or the one beside the model
    std::wstring own_file_path;
    bool in_sync = false;     // the applicable side rig equals the file's rig
    bool file_newer = false;  // the file was written after the applicable side file
};

// One earlier skeleton of the model, kept for undo.
struct RigVariant {
    std::vector<Bone> bones;
    SharedVec<SkinInfluence> skin;
    uint64_t skin_id = 0;
    std::vector<AnimClip> clips;
    std::vector<BoneReach> reach;
    // Each scene node's first bone and bone count with this skeleton: a node
    // names a range of the bones, which an added or removed bone moves.
    std::vector<std::array<uint32_t, 2>> node_bones;
};

// The rig as it was when the user's rig file was last saved, loaded or
// found equal.
struct RigSnapshot {
    bool valid = false;
    uint64_t skin_id = 0;
    std::vector<Bone> bones;
    std::vector<BoneReach> reach;
    bool rigid = true;
};

struct RigFileChoice {
    std::wstring path;  // empty when none is recorded
    RigSnapshot snapshot;
};

inline constexpr size_t kRigVariantLimit = 100;

struct ModelRig {
    // One reach pair per bone, and the bind flags (the rigid flag is [1]).
    std::vector<BoneReach> reaches;
    std::array<uint8_t, 3> bind_flags{1, 0, 0};
    AsReadRig as_read;
    std::unique_ptr<Scene> pre_rig;  // the whole scene before the window changed its rig
    uint8_t source = 0;              // where the current rig came from (rig_source_phrase)
    // The digest of the positions taken when the model was decoded, valid
    // while the mesh keeps `digest_vertices` positions.
    uint64_t digest = 0;
    size_t digest_vertices = 0;
    SideRigBlock side;
    std::wstring last_saved_path;
    std::optional<RigAsset> last_saved;
    std::wstring status;  // the rig card's status line
    uint64_t status_skin_id = 0;
    std::vector<RigVariant> variants;

    // The user's rig file.
    RigFileChoice file;
    bool file_job_running = false;
    bool reattach = false;  // the user stopped using the file; watch for it matching again

    // Skin binding and fitting.
    bool bind_outstanding = false;  // the running job is a bind whose result was not taken
    bool rebind_pending = false;    // a bind was asked for while a job ran
    bool fitting = false;           // guides are being placed by hand
    AutorigGuides guides;
    int32_t current_guide = 0;
    std::vector<Vec3> guide_points;
    uint64_t guide_request = 0;
    bool guess_started = false;
    // The job's run whose failure was reported (AutorigJob::runs_started);
    // 0 none. A later run that fails is reported even when no poll saw it
    // running.
    uint64_t failure_handled_run = 0;
    // Timer 13 polls the job; set while it runs, so that the many calls that
    // find nothing to poll do not kill a timer that is not there.
    bool job_timer_set = false;
    bool manual_placement = false;
    bool fit_history_mark = false;
    // The undo steps there were when the fit or the joint adjustment opened
    // its history group (a discard undoes back to it), and whether a joint
    // drag moved the rest pose since the skin was last bound.
    size_t group_undo_depth = 0;
    bool adjusted_since_bind = false;
    int32_t held_joint = -1;
    int32_t paint_bone = -1;
    std::vector<uint8_t> locks;  // one per bone while painting

    // The control job an "autorig" line started, ended when its fit lands,
    // fails or stops; 0 none.
    uint64_t fit_control_job = 0;
    // The control job of the skin bind an edit batch started ("rebind"),
    // ended once no bind runs or waits; 0 none.
    uint64_t bind_control_job = 0;
};

struct PoseSolveChannel;

// The pose solves of a limb drag (rig/pose_solve.h): the newest asked for
// and the newest applied (a history step waits for the pending solve), the
// answers taken into the edited pose, the skeleton the asks share with the
// scene content serial and model revision it was copied at, and the
// latest-wins channel the asks go through.
struct PoseSolveState {
    uint64_t requested = 0, applied = 0;
    uint64_t taken = 0;
    std::shared_ptr<const std::vector<Bone>> bones;
    uint64_t bones_key[2] = {0, 0};
    std::shared_ptr<PoseSolveChannel> channel;
};

// What posing looks up by name, for one skeleton: the pelvis chain (each
// pelvis and its ancestors; a composition holds one per character), the
// pelvises, and the four limbs (upper, middle,
// end bone of the left and right arm, then the left and right leg; -1 where
// a bone is missing).
struct SkeletonFacts {
    uint64_t key = 0;  // the skeleton's names and parents hashed; 0 not looked up
    std::vector<bool> pelvis_chain;
    std::vector<bool> pelvises;  // each character's pelvis, the bottom of its pelvis chain
    std::array<std::array<int32_t, 3>, 4> limbs{};
};

// Posing the shown model from the pose card (rig/posing.h, rig/joint_list.h).
struct PoseSession {
    bool active = false;              // the pose card poses the model
    int32_t clip_before = -1;         // the clip selected when posing began
    uint64_t revision_at_start = 0;   // the scene's revision once posing had begun
    bool posed = false;               // the pose was changed since posing began or was cleared
    bool edited = false;              // the pose was changed since posing began
    // Found again whenever the skeleton's names or parents change.
    mutable SkeletonFacts facts;
    // The skeleton the pose card's joint tree was built for (0 none).
    uint64_t rows_key = 0;
    // The reach line as last shown on the card, and what it was measured
    // for: the held joint, the skeleton, the pose's revision and the chain.
    bool reach_shown = false;
    int32_t reach_target = -1;
    uint64_t reach_joints = 0, reach_revision = 0;
    uint32_t reach_chain = 0;
    // The hand the card's Curl and Spread were last applied to or read
    // from, and the pose's revision then: a pose changed since by anything
    // else (an undo, a reset, a preset, a drag) is read back into them.
    int32_t hand_wrist = -1;
    uint64_t hand_revision = 0;
};

}  // namespace tarnwick::dopus
