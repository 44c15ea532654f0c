// The rig of the shown model: the side rigs read with a model (on the decode
// job), what is applied when the model is adopted, the kept rig of a model
// whose file has no skeleton ("rig-" side file) and the override rig of one
// that has ("... .override.twrig"), both written through their latest-wins
// writers, the earlier skeletons kept for undo, and the tests that enable the
// rig file commands.
//
// Info lines: "rig: the rig file was made on another model and is not
// applied", "rig: the kept rig was made on different geometry and is not
// applied", "rig: the kept rig of an added model was made on different
// geometry and is not applied". Writers log at WARN "rig: the rig could not
// be saved (<file>)" and "rig: the painted weights could not be saved
// (<file>)".
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/state/rig_state.h"

namespace tarnwick::dopus {

struct ViewerState;
struct LoadedFile;

// On the decode job: the model's kept and override side rigs, its own rig
// file (the ".where" choice, else the ".twrig" beside the model; none when
// the choice says no file) with the in-sync and file-newer flags.
SideRigBlock read_side_rigs(const std::wstring& model_path, const Scene& scene);
// The same into the decode's result, with the position digest and the
// weight-painting draft.
void read_model_rigs(LoadedFile& out, const std::wstring& model_path);

// When a model was adopted: the decode's side rigs, digest and draft taken,
// the rig as read noted, then restore_model_rig. `scene` and `rig` are the
// window's shown scene and its rig, `model_pane` whether the pane shows a
// model and `file_path` the shown file.
void adopt_model_rig(ViewerState& s, LoadedFile& file);
void adopt_model_rig(bool model_pane, const std::wstring& file_path, Scene& scene, ModelRig& rig, SideRigBlock side,
                     uint64_t digest);
// The rig exactly as the model's file `scene` gave it (called just before
// the rig is restored) into the window's rig `rig`; drops the pre-rig scene.
void note_as_read_rig(const Scene& scene, bool model_pane, ModelRig& rig);
// Resets the reach list, rigid flag, source, rig file record and status, and
// applies the own rig file or the applicable side rig.
void restore_model_rig(bool model_pane, const std::wstring& file_path, Scene& scene, ModelRig& rig);

// A rig onto a scene without bones (through RigAsset::apply_to): the rig's
// reach list, rigid flag and source taken from it. False, nothing changed,
// when it was made on other geometry.
bool apply_rig_asset(Scene& scene, ModelRig& rig, const RigAsset& asset);
// Only the rig's weights onto the scene's own bones: every bone's name in
// order, one influence per vertex, the digest and vertex count at adoption
// (`rig`'s), influences naming bones that exist. False, nothing changed,
// otherwise. `scene` is the window's shown scene.
bool apply_override_rig(const ModelRig& rig, Scene& scene, const RigAsset& asset);

// The rig's reach list: one (1, 1) pair per bone, overwritten pair by pair
// with the rig's values.
std::vector<BoneReach> reach_pairs_of(const RigAsset& rig);
// The same bone names in the same order; with the same parents too.
bool same_bone_names(const std::vector<Bone>& a, const std::vector<Bone>& b);
bool same_skeleton(const std::vector<Bone>& a, const std::vector<Bone>& b);
// Every bone's name, parent, bind matrix and rest pose, exactly.
bool same_bones(const std::vector<Bone>& a, const std::vector<Bone>& b);

// An added model's kept rig (waits up to 2 s for pending side-record
// writes); false at once for a scene that has bones.
bool added_model_rig(const std::wstring& path, Scene& added);

// The digest of the shown mesh: the cached one while the vertex count is
// the cached count, else computed.
uint64_t current_digest(const ViewerState& s);
// The rig of the shown scene: digest, vertex count, bones and skin.
RigAsset current_rig_asset(const ViewerState& s);
// True when the shown mesh is the one read (same vertex count, read in a
// model pane).
bool rig_fits_model(const ViewerState& s);
// A kept rig is due: a model pane whose scene has bones while the model's
// own file had none.
bool kept_rig_due(const ViewerState& s);
// The kept rig: the current rig with the reach list, rigid flag and source.
RigAsset kept_rig_asset(const ViewerState& s);

// The kept rig of the shown file as its writer takes it, when one is due;
// none without a shown file.
std::optional<RigRecord> kept_rig_record(const ViewerState& s);
// Posts the kept rig `record` (kept_rig_record) to its writer; true when
// posted, false without a record. The window's rig `rig` notes what was
// saved; `writers` are the window's kept rig writers, one a model path.
bool save_rig(ModelRig& rig, LatestWriterMap<RigRecord>& writers, std::optional<RigRecord> record);
// Posts the override rig of the shown file `file_path` to its writer (of
// the window's override rig writers `writers`), noted in the window's rig
// `kept`.
void write_override_rig(const std::wstring& file_path, ModelRig& kept, LatestWriterMap<RigRecord>& writers,
                        RigAsset rig);

// Removing the side files through the same writers (an empty rig removes
// its file): the kept rig of the shown model or of another model's path,
// and the override rig. WARN lines "rig: the rig could not be removed
// (<file>)" and "rig: the painted weights could not be removed (<file>)".
// `writers` are the window's kept rig writers, or its override rig writers
// for the override rig.
void forget_kept_rig(const ViewerState& s, LatestWriterMap<RigRecord>& writers);
void forget_kept_rig_for(LatestWriterMap<RigRecord>& writers, const std::wstring& model_path);
void forget_override_rig(const ViewerState& s, LatestWriterMap<RigRecord>& writers);

// Keeps the current skeleton among the variants unless one has the same
// bone names and parents; at most 100, the oldest dropped. The variants
// are the window's rig's (`rig`), with its reach list; `scene` is the
// shown scene.
void keep_rig_variant(const Scene& scene, ModelRig& rig);

// The rig file commands may load / save.
bool rig_file_loadable(const ViewerState& s);
bool rig_file_savable(const ViewerState& s);

// The rig and animation texts a saved scene stores: the rig text (empty
// without a rig) and the animation document's text.
std::pair<std::string, std::string> scene_rig_and_animation_text(const ViewerState& s);

}  // namespace tarnwick::dopus
