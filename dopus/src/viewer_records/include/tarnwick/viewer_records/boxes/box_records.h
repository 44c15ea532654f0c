// The records that travel in the result boxes (besides LoadedFile, in
// boxes/loaded_file.h), the open a decode result is matched against, and the
// records that start as shared payloads and travel in a message. Plain
// values: every member has its default here; moving leaves the source's
// texts, lists and pointers empty.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/composition/composition_records.h"

namespace tarnwick::dopus {

// An entry of the installed character list and an entry of the motion
// library list; defined with the libraries that make them.
struct CharacterEntry;
struct MotionLibraryEntry;

// The open that waits for its decode, held by the window from the start of
// a decode until its result is taken.
struct PendingOpen {
    uint64_t ticket = 0;
    std::wstring path;
    // The six flag bytes of the open's options.
    std::array<uint8_t, 6> options{0, 1, 1, 1, 0, 0};
    // The shown content stays until this open's file is adopted
    // (OpenOptions::keep_shown).
    bool keep_shown = false;
    // Runs when the open ends: true when the file was adopted.
    std::function<void(bool)> then;
};

// The outcome of one detached save.
struct SavedNote {
    // 0: into the panel's note label; 1: a panel notice (and the scene list
    // refreshed when `refresh` is set); 2: the note of a finished recording.
    uint8_t kind = 0;
    std::wstring text;
    uint8_t refresh = 0;
};

// A model made into a character: what a character answer and a decode that
// found a character carry.
struct CharacterRecord {
    uint64_t value = 0;
    Scene scene;
    std::wstring name;
    std::wstring path;
    // The request it answers; the job sets its own request value.
    uint64_t request = ~uint64_t(0);
    // A clip played on a character: whether a character was driven, the
    // note for the user (empty, or why another character stands in) and -1,
    // or 0 when the driven character is the mannequin.
    bool driven = false;
    std::wstring note;
    int32_t mannequin_index = -1;
};

// What adding a model to the character library turned out to be: 0 added
// and picked, 1 already there (replaced), 2 unreadable, 3 no skeleton, 4
// lacking required bones (`detail` names them).
struct CharacterAdd {
    std::string name;
    int32_t status = 1;
    std::string detail;
};

// One pose-solve request; its `window` is answered with VWM_POSE_SOLVED.
// Owned by the solve channel's writer until the solve job takes it.
struct PoseSolveAsk {
    void* window = nullptr;
    uint64_t generation = 0;  // the window's count of asks when this one was made
    uint64_t model = 0;       // the scene revision it was made for; compared, never read
    std::vector<BonePose> pose;  // the pose to solve from, one entry per bone
    // The joint pass: the chain (top joint first, the chosen joint last)
    // drawn toward `target`.
    bool joint_pass = false;
    std::shared_ptr<const std::vector<Bone>> bones;
    std::vector<int32_t> chain;
    Vec3 target{0, 0, 0};
    int32_t joint = -1;
    // The reach pass: how far the chosen joint follows a push of this size
    // along each axis; 0 or less for none.
    float reach_strength = 0;
};

// The answer of one pose solve, made by the job and held by the channel's
// slot until the window takes it.
struct PoseSolveResult {
    uint64_t generation = 0;
    uint64_t model = 0;
    int32_t joint = -1;
    // The joint pass ran; cleared when the solver threw.
    bool joint_pass = false;
    std::vector<BonePose> pose;  // the solved pose (the request's when no pass changed it)
    float distance = 0;          // left between the chain's end and the target
    bool reached = true;
    // The reach pass ran; cleared when the solver threw.
    bool has_reach = false;
    std::array<float, 6> reach{};
};

// One model read for adding to the scene, pushed onto the AddBox.
struct AddedObject {
    // The add's sequence number; a batch is added in this order.
    uint64_t sequence = 0;
    uint64_t value = 0;
    std::wstring path;
    // The model, or why not ("not read", "the decode ran out of memory").
    Result<Scene> model{error_text("not read")};
    std::string name;
    uint8_t flag = 0;
    uint64_t placement = 0;
    uint32_t placement_word = 0;
    uint64_t job = 0;
    AddedObject* next = nullptr;
    // The window's open generation when the add was asked (a result of an
    // earlier open is stale), whether the file gave bytes, and where the
    // request placed the object's origin (used when `placed`).
    uint64_t open_generation = 0;
    bool read = false;
    bool placed = false;
    Vec3 position{0, 0, 0};
    // The model wears the rig kept for its file.
    bool kept_rig = false;
};

// What a light dropped on the model found: the window fills the request,
// the job fills the answer in its own copy and posts that.
struct LightDropHit {
    uint8_t kind = 0;
    std::array<float, 3> drop_point{0, 0, 0};
    uint64_t request = 0;
    std::array<float, 3> surface_point{0, 0, 0};
    std::array<float, 3> surface_normal{0, 0, 0};
    uint8_t found = 0;
    PickHit hit;
    // The pane's orbit camera at the press and the world ray through the
    // pressed pixel (direction of unit length).
    Camera camera{};
    Vec3 ray_origin{0, 0, 0};
    Vec3 ray_direction{0, 0, -1};
};

// A scene file read by the open-scene job (or the arrangement a decode
// remembered for its model).
struct SceneArrival {
    // The window's decode counter when the open was asked.
    uint64_t ticket = 0;
    SceneFileLoad load;
    // One per object, each with its model read; parents are indices here.
    std::vector<SceneObjectSource> sources;
    // For each object of the file, its entry in `sources`.
    std::vector<int32_t> source_of;
    // Model files that could not be read.
    std::vector<std::wstring> missing;
    // For each entry, an earlier entry that read the same file, else -1.
    std::vector<int32_t> same_model;
    // The entry whose model is the path handed to the reading, -1 when none.
    int32_t shown_source = -1;
    std::wstring path;
    uint64_t carried = 0;
    // Opened from a saved file: the autosave clock restarts after adoption.
    bool clean = false;
};

// One merge of scene objects into one model.
struct ComposedScene {
    // The compose ticket of the request.
    uint64_t ticket = 0;
    // The merged model; the error stands until the merge succeeds.
    Result<Scene> merged{error_text("the merge ran out of memory")};
    // The sources the merge was made from, moved out of the request.
    std::vector<SceneObjectSource> sources;
    // Copies of two parts of the merged model, made only on success.
    std::shared_ptr<Scene> look;
    // What the merge could do only in part, one line each ("terrain: height
    // image ..."), for the pane's status card.
    std::vector<std::string> notes;
    // The shown scene took the change in place (relit_composition.h): no
    // merged model comes with it.
    bool relit = false;
};

// The keys of one animation clip, read for the key view.
struct ClipKeysResult {
    // The window's decode counter when the keys were asked.
    uint64_t ticket = 0;
    int32_t clip = -1;
    // A value of the clip's record at the request, compared before use.
    int32_t clip_stamp = 0;
    // The key of the skeleton the keys were made for: their bone indices
    // name other bones in another skeleton.
    uint64_t skeleton = 0;
    Track keys;  // the clip's keys as one track of curves
};

// One answer of a character or motion job; each fills only its own members.
struct MotionEntry {
    // The shown model's scene id when the job was made.
    uint64_t ticket = 0;
    // The bones of the model's skeleton when the job was made.
    uint64_t bone_count = 0;
    // The motions are made again from the animation document.
    bool restoring = false;
    std::vector<MotionResult> results;
    std::unique_ptr<CharacterRecord> character;
    // Compared with the window's current character request.
    uint64_t request = 0;
    std::shared_ptr<std::vector<MotionLibraryEntry>> library;
    std::shared_ptr<std::vector<CharacterEntry>> characters;
    // With a character list made after an add: what the add produced.
    std::optional<CharacterAdd> added;
    // A character choice (two texts) to apply after the list arrived.
    std::unique_ptr<std::pair<std::wstring, std::wstring>> choice;
    MotionEntry* next = nullptr;
};

inline constexpr float box_inf = std::numeric_limits<float>::infinity();

// What placing a clip on the model found (VWM_CLIP_PLACED).
struct ClipPlacement {
    // Copied from the request; the low byte of the last is the place mode.
    std::array<uint64_t, 6> placement{0, 0, 0, 0, 0, 0};
    // The mode is 1, or 2 and the clip moves its root over its length.
    uint8_t travels = 0;
    // Root motion was taken out of the clip.
    uint8_t root_motion = 0;
    AnimClip clip;
    // The model's bounds posed at the clip's last frame; empty by default.
    std::array<float, 6> end_bounds{box_inf, box_inf, box_inf, -box_inf, -box_inf, -box_inf};
};

// A rig file's load or save answer (VWM_RIG_FILE).
struct RigFileAnswer {
    uint8_t kind = 0;
    // A rig was read and passed the checks.
    uint8_t ok = 0;
    std::wstring text;
    // The chosen file.
    std::wstring chosen_path;
    // The user message ("That file holds no rig that could be read").
    std::wstring message;
    // Read only by the save job.
    RigSaveSource save;
    RigAsset rig;
};

}  // namespace tarnwick::dopus
