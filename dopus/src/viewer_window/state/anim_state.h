// What the viewer window keeps of the shown model's animation beyond the
// document itself (ViewerState::animation): the clip frame on show, the
// clip flags, the pending keying target, the animation file the user chose
// and where the autosave stands. One record inside ViewerState, UI thread
// only; the selected clip is ViewerState::current_clip and the time and
// timeline settings are the playback's (ViewerState::ticks.playback).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/drivers.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/anim/anim_records.h"

namespace tarnwick::dopus {

// What a pose at the playhead is of: the shown model, its revisions (any
// edit, and one of the pose to draw), the clip with its poses' array (the
// jobs' copy shares it, so a write to the clip makes a new one) and layout,
// and the skeleton's size.
struct PlayheadPoseSource {
    uint64_t scene_id = 0;
    uint64_t revision = 0;
    uint32_t pose_revision = 0;
    int32_t clip = -1;
    uint64_t poses = 0;
    uint32_t frames = 0, first_bone = 0, bone_count = 0;
    size_t bones = 0;
    bool operator==(const PlayheadPoseSource&) const = default;
};

// The shown clip's pose at the playhead, worked out on a detached job
// (anim/playhead_pose.h). `skeleton` is what the jobs read: the model's
// bones and that one clip, made once per source. The frame asked for and
// the one whose pose is held are -1 when there is none; a landing whose
// request number is not `request` is dropped.
struct PlayheadPose {
    PlayheadPoseSource source;
    std::shared_ptr<const Scene> skeleton;
    uint64_t request = 0;
    int32_t requested_frame = -1;
    int32_t shown_frame = -1;
    std::vector<BonePose> pose;  // one per bone
    std::vector<Mat4> world;     // the pose's world matrices
};

// A job's answer (VWM_PLAYHEAD_POSE's record).
struct PlayheadPoseFrame {
    uint64_t request = 0;
    int32_t frame = -1;
    std::vector<BonePose> pose;
    std::vector<Mat4> world;
};

// A row of the track view as its isolate mark names it: the target kind
// and target it animates and its channel group (empty for a group row).
struct IsolatedRow {
    uint8_t target_kind = 1;
    int32_t target = -1;
    std::u16string channel;
    bool operator==(const IsolatedRow&) const = default;
};

struct AnimWindowState {
    // --- the clip on show ---
    int32_t clip_frame = 0;  // the frame shown of the selected clip
    bool timeline_settings_kept = false;  // the document's range is in force
    bool clip_loops = false;
    bool animation_only = false;  // bones without vertex positions
    int32_t clip_in_use = -1;     // the clip the pose editor works from
    bool pose_held = false;
    // The shown clip's pose at the playhead as its job landed.
    PlayheadPose playhead_pose;
    // Raised whenever another model is shown: late results of an earlier
    // model's jobs compare it.
    uint64_t model_generation = 0;
    // The selected clip's keys on the timeline: the converted track, the
    // clip it holds (-1 none), the clip being fetched (-1 none), and keys
    // from scratch (the converted keys switched off).
    Track clip_keys_layer = make_track("");
    int32_t held_clip = -1;
    int32_t fetch_clip = -1;
    bool keys_from_scratch = false;
    // The arriving clip keys are baked into the edited clip at once (the
    // layer then lets them go).
    bool bake_on_arrival = false;
    // Microseconds of the five steps of the last set_anim_time.
    std::array<uint32_t, 5> step_us{};
    // The keyed nodes' placements: the nodes' own transforms before the
    // timeline first posed them (for the model of `generation`), and per
    // node the placement the timeline's offset is laid over and the one last
    // written (a placement someone else wrote since becomes the new base).
    struct NodePoses {
        uint64_t generation = 0;
        bool held = false;
        std::vector<Mat4> rest, base, written;
    } node_poses;

    // --- keying ---
    int32_t key_target = 0;  // the "Add key" target: 0 none, a control id, a card group, a camera
    // The panel's numbers and the rig lights' nine values each (on as 1 or
    // 0, then as kDrivenRigLightBase counts them) as the last automatic
    // keying found them (anim/auto_keys.h); only what moved since is keyed.
    std::vector<std::pair<int32_t, float>> keyed_panel_values;
    std::array<std::array<float, 9>, 3> keyed_rig_values{};
    bool rig_values_taken = false;

    // --- the side record and the animation file ---
    // The side document read for `side_path` (the autosave's record), and
    // the model's own animation file read beside it, as the decode found
    // them; save_animation keeps the side document current.
    std::wstring side_path;
    std::optional<AnimAsset> side_document;
    std::optional<AnimAsset> own_document;
    std::wstring own_document_path;
    bool own_document_newer = false;
    // The document last handed to the autosave writer (or found in its
    // record), so that an unchanged document is not written again. Held
    // against the new one field by field, the curve lists first by
    // identity: writing both out as text cost far more than the edit.
    std::optional<AnimAsset> saved_document;
    std::wstring anim_file_path;  // the file last loaded or saved by the user
    uint64_t file_digest = 0;     // of the document as that file holds it
    bool anim_file_job_running = false;
    bool reaffirm_pending = false;
    std::wstring anim_file_message;
    uint64_t message_digest = 0;

    // --- the characters' own clocks ("actor" lines) ---
    // One clock per character that a line gave one; `own_clocks`: the
    // characters play on their own clocks rather than all on the picked
    // clip's clock.
    std::vector<ActorClock> actor_clocks;
    bool own_clocks = false;

    // --- the drivers' evaluation (anim/light_drivers.h run_drivers) ---
    // One plan per driver (none for a driver that cannot run), compiled from
    // `driver_sources`, the drivers as they were then; `drivers_running`
    // keeps a run that leads to another from recursing.
    std::vector<std::optional<DriverPlan>> driver_plans;
    std::vector<Driver> driver_sources;
    bool drivers_running = false;

    // --- the timeline's rows ---
    // The rows the user marked with "Isolate" (timeline/track_isolation.h),
    // by what each shows, so that a mark outlives the rows' rebuilds.
    std::vector<IsolatedRow> isolated_rows;

    // --- the current clip's travel (open/follow_compose.h) ---
    // The model's bounds posed at the current clip's end as last measured;
    // empty when the scene has no clips.
    Bounds clip_travel;
};

}  // namespace tarnwick::dopus
