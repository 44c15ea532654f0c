// Rig files the user chooses: the rig of the shown model saved to a ".twrig"
// file and a rig loaded from one. Both run on detached jobs that ask the
// installed host (its save-a-document and choose-a-document services, kind
// rig) and hand back one RigFileAnswer with VWM_RIG_FILE; finish_rig_file
// does the rest on the UI thread.
//
// Texts on the rig card: "The rig could not be written", "That file holds
// no rig that could be read", "That rig was made on a different model", or
// the host's own message (empty for a cancel). Info lines: "rig: loaded from
// <path>", "rig: saved in <path>".
#pragma once

#include <windows.h>

#include <memory>
#include <span>
#include <string>

#include "tarnwick/viewer_records/boxes/box_records.h"
#include "viewer_window/state/rig_state.h"

namespace tarnwick::dopus {

struct ViewerState;

inline constexpr const wchar_t* kRigNotWritten = L"The rig could not be written";
inline constexpr const wchar_t* kRigUnreadable = L"That file holds no rig that could be read";
inline constexpr const wchar_t* kRigOtherModel = L"That rig was made on a different model";

// The path a save suggests with no rig file recorded: the model path less
// the extension of its file name, plus ".twrig".
std::wstring suggested_rig_path(const std::wstring& model_path);

// "Save rig" / "Load rig" (`rig_ids`): start the save / load job (nothing while one runs
// or the rig file tests refuse), then show the rig card.
void save_rig_file(ViewerState& s, HWND window);
void load_rig_file(ViewerState& s, HWND window);

// What a load job checks of the bytes the user chose: they parse, every
// parent is below its bone, every influence names bones that exist and has
// finite weights. False, with kRigUnreadable in `answer.message`, otherwise.
bool read_chosen_rig(std::span<const uint8_t> bytes, RigFileAnswer& answer);

// VWM_RIG_FILE.
void finish_rig_file(ViewerState& s, HWND window, std::unique_ptr<RigFileAnswer> answer);
void rig_file_landed(ViewerState& s, HWND window, LPARAM lparam);

// Takes the rig over (moved from); false, nothing changed, when it was made
// on another mesh or, for a model with its own skeleton, another skeleton.
bool adopt_rig_from_file(ViewerState& s, HWND window, RigAsset& rig);

// The current rig equals the rig file's snapshot (skin id, rigid flag,
// bones exactly, reach values exactly; a NaN equals nothing).
bool rig_matches_file(const ViewerState& s);
// Records `path` as the rig file with a snapshot of the current rig (the
// shown scene's bones and skin revision, the window's rig `rig`'s reach list
// and rigid flag), in `rig`.
void keep_rig_snapshot(const Scene& scene, ModelRig& rig, std::wstring path);

// "Saved in <path>", "Changed since saved in <path>" or "Not saved to a
// file".
std::wstring rig_file_status_text(const ViewerState& s);

// Two bone lists of the same bones: names, parents, bind matrices and rest
// poses exactly (a NaN equals nothing).
bool same_bone_lists(const std::vector<Bone>& a, const std::vector<Bone>& b);

// The skin version, the bone count or any bone differs from the rig as the
// model's file gave it (whatever mesh is shown).
bool rig_changed_since_read(const ViewerState& s);
// The rig differs from the one the model's file gave it (skin version,
// bone count or any bone); while another mesh is shown (a composition),
// whether the composed objects' rigs changed (composition_rigs_changed).
bool rig_differs_from_kept(const ViewerState& s);
// The rig card's file line: the last save's or load's note while the skin
// is the one it was made for; else, for a rig that can be saved, "Saved in
// <file name>" while it equals what was saved, "Changed since saved in
// <file name>" (or "Not saved to a file" when it was never saved) once it
// differs from the file's own rig; else empty.
std::wstring rig_file_line(const ViewerState& s);

}  // namespace tarnwick::dopus
