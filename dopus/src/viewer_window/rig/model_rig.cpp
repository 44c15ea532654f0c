/*
 * Moves rigs between side records, a rig file and the shown scene. Reading fills a SideRigBlock,
 * whose parts travel through LoadedFile to adoption; adoption stores the digest and the skeleton
 * as read, and then the restore step tries the rigs found. Whether the scene has bones decides
 * what is applied: without bones a whole rig is put on, with bones just its weights. Saves and
 * removals are both a RigRecord posted to a writer looked up by model path, a rig without bones
 * standing for removal. The digest and the as-read notes must be in place before restoring, since
 * the fit and due tests compare against them.
 */
#include "viewer_window/rig/model_rig.h"

#include <cmath>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/rig/rig_file.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/scene_hooks.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// Upper bound, in milliseconds, on how long added_model_rig waits for side-record writes before it
// reads the record.
constexpr uint32_t kAddedRigWaitMs = 2000;

// Compares the serialized forms, so a difference that write_rig does not write out does not count.
bool same_rig(const RigAsset& a, const RigAsset& b) { return write_rig(a) == write_rig(b); }

bool model_pane(const ViewerState& s) { return s.content_kind == ContentKind::model; }

// The writer body of a rig side file: a rig without bones removes it. One
// writer serves a file's saves and removals, so the failure line follows
// the record written, not the post that started the worker.
struct RigSideStep {
    RigFile which = RigFile::Kept;
    bool operator()(RigRecord& r) const {
        return save_document_for(rig_record_name(r.model_path, which), r.rig, rig_record_codec());
    }
    // Picks one of four lines from the file kind and from whether the failed record has bones,
    // then appends the file name in brackets when there is one.
    std::string failure_text(const RigRecord& r) const {
        const bool removal = r.rig.bones.empty();
        std::string line = which == RigFile::Override ? (removal ? painted_remove_failure : painted_save_failure)
                                                      : (removal ? rig_remove_failure : rig_save_failure);
        const std::string name = failed_file_name(r.model_path);
        return name.empty() ? line : line + " (" + name + ")";
    }
};
RigSideStep kept_rig_step() { return {RigFile::Kept}; }
RigSideStep override_rig_step() { return {RigFile::Override}; }

// The inverse of reach_pairs_of: the pairs (1, 1) and (2, 0.5) become 1, 1, 2, 0.5, so bone i owns
// the values at 2i and 2i + 1.
std::vector<float> flat_reach(const std::vector<BoneReach>& reach) {
    std::vector<float> out;
    out.reserve(reach.size() * 2);
    for (const BoneReach& r : reach) out.insert(out.end(), {r.values[0], r.values[1]});
    return out;
}

// Applies the rig the way the scene calls for: weights only onto a scene
// with bones, the whole rig onto one without.
bool apply_either(Scene& scene, ModelRig& rig, const RigAsset& asset) {
    return scene.bones.empty() ? apply_rig_asset(scene, rig, asset) : apply_override_rig(rig, scene, asset);
}

}  // namespace

std::vector<BoneReach> reach_pairs_of(const RigAsset& rig) {
    std::vector<BoneReach> out(rig.bones.size());
    // The second condition stops at the last complete pair. With three bones and five values,
    // bones 0 and 1 take values 0 to 3, while bone 2 would need index 5 and keeps its default
    // pair.
    for (size_t i = 0; i < out.size() && 2 * i + 1 < rig.bone_reach.size(); ++i)
        out[i].values[0] = rig.bone_reach[2 * i], out[i].values[1] = rig.bone_reach[2 * i + 1];
    return out;
}

bool same_bone_names(const std::vector<Bone>& a, const std::vector<Bone>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name) return false;
    return true;
}

// Rest poses and bind matrices are left out, so two skeletons that differ just in where their
// joints sit count as the same; same_bones is the strict test.
bool same_skeleton(const std::vector<Bone>& a, const std::vector<Bone>& b) {
    if (!same_bone_names(a, b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].parent != b[i].parent) return false;
    return true;
}

bool same_bones(const std::vector<Bone>& a, const std::vector<Bone>& b) {
    const auto same = [](const float* x, const float* y, size_t n) {
        // Written as a negated equality so that a NaN on either side makes the bones differ.
        for (size_t k = 0; k < n; ++k)
            if (!(x[k] == y[k])) return false;
        return true;
    };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].parent != b[i].parent) return false;
        if (!same(a[i].inverse_bind.m, b[i].inverse_bind.m, 16)) return false;
        // Compares ten consecutive floats starting at translation.x, so it depends on the member
        // layout of BonePose; a change to that struct has to be followed here.
        if (!same(&a[i].rest.translation.x, &b[i].rest.translation.x, 10)) return false;
    }
    return true;
}

SideRigBlock read_side_rigs(const std::wstring& model_path, const Scene& scene) {
    SideRigBlock side;
    side.model_path = model_path;
    RigAsset rig;
    if (read_document_for(rig_record_name(model_path, RigFile::Kept), rig, rig_record_codec()))
        side.kept = std::move(rig);
    // The object was moved from, or may be partly filled by a failed read, so the next read starts
    // from a fresh one.
    rig = RigAsset{};
    if (read_document_for(rig_record_name(model_path, RigFile::Override), rig, rig_record_codec()))
        side.override_rig = std::move(rig);
    const OwnFileChoice choice = read_own_file_choice(OwnFile::Rig, model_path);
    std::wstring file;
    // State 1 uses the chosen path and state 2 leaves the name empty, which returns below with
    // just the side records; other states look beside the model.
    if (choice.state == 1) file = choice.path;
    else if (choice.state != 2) file = sibling_rig_path(model_path);
    if (file.empty()) return side;
    rig = RigAsset{};
    const bool read = read_own_document(file, [&](std::string_view text) {
        return parse_rig({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, rig);
    });
    // A ".where" path that no longer reads falls back to the file beside
    // the model.
    if (!read && choice.state == 1) {
        file = sibling_rig_path(model_path);
        rig = RigAsset{};
        if (file.empty() || !read_own_document(file, [&](std::string_view text) {
                return parse_rig({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, rig);
            }))
            return side;
    } else if (!read) {
        return side;
    }
    // The file is compared with the side rig that restore_model_rig would apply to this scene: the
    // override rig with bones, the kept rig without. Both flags must follow that same choice.
    const bool has_bones = !scene.bones.empty();
    const std::optional<RigAsset>& applicable = has_bones ? side.override_rig : side.kept;
    // Without an applicable side rig this is false, and the rigs are not serialized.
    side.in_sync = applicable && same_rig(*applicable, rig);
    // A strict comparison: on equal times the file does not count as newer and the side record
    // keeps precedence.
    side.file_newer =
        file_write_time(file) > rig_record_time(model_path, has_bones ? RigFile::Override : RigFile::Kept);
    side.own_file = std::move(rig);
    side.own_file_path = std::move(file);
    return side;
}

void read_model_rigs(LoadedFile& out, const std::wstring& model_path) {
    SideRigBlock side = read_side_rigs(model_path, out.scene);
    out.side_rig = std::move(side.kept);
    out.second_rig = std::move(side.override_rig);
    out.found_rig = std::move(side.own_file);
    out.found_rig_path = std::move(side.own_file_path);
    out.found_rig_flag_a = side.in_sync ? 1 : 0;
    out.found_rig_flag_b = side.file_newer ? 1 : 0;
    // Zero means that no digest has been taken yet; one that is already there is kept rather than
    // computed again.
    if (out.digest == 0) out.digest = position_digest(out.scene);
    out.paint_draft = read_paint_draft(model_path);
}

// Reassembles the SideRigBlock that read_model_rigs spread over the LoadedFile, moving the rigs
// out, so `file` no longer holds them afterwards.
void adopt_model_rig(ViewerState& s, LoadedFile& file) {
    SideRigBlock side;
    side.model_path = file.path;
    side.kept = std::move(file.side_rig);
    side.override_rig = std::move(file.second_rig);
    side.own_file = std::move(file.found_rig);
    side.own_file_path = std::move(file.found_rig_path);
    side.in_sync = file.found_rig_flag_a != 0;
    side.file_newer = file.found_rig_flag_b != 0;
    // Painting state of the previous model is dropped before the new draft is taken; the draft's
    // path is set just when there is a draft.
    s.painting = PaintSession{};
    s.painting.draft = std::move(file.paint_draft);
    if (s.painting.draft) s.painting.draft_path = file.path;
    // A bare open reads no side records and takes no digest on its job.
    const uint64_t digest = file.digest != 0 ? file.digest : position_digest(s.scene);
    adopt_model_rig(model_pane(s), s.file_path, s.scene, s.rig, std::move(side), digest);
}

void note_as_read_rig(const Scene& scene, bool model_pane, ModelRig& rig) {
    AsReadRig& a = rig.as_read;
    a.bones = scene.bones;
    a.skin = scene.skin;
    // Later compared with the scene's skin revision to tell whether the weights are still those
    // the file gave.
    a.skin_id = scene.skin_revision;
    a.clips = scene.clips;
    a.vertex_count = scene.positions.size();
    a.in_model_pane = model_pane;
    // kept_rig_due asks the pre-rig scene first, so one left from an earlier rig would answer for
    // the wrong skeleton.
    rig.pre_rig.reset();
}

void adopt_model_rig(bool model_pane, const std::wstring& file_path, Scene& scene, ModelRig& rig, SideRigBlock side,
                     uint64_t digest) {
    // The digest and its vertex count are set before the restore because apply_override_rig checks
    // a rig against them.
    rig.side = std::move(side);
    rig.digest = digest;
    rig.digest_vertices = scene.positions.size();
    rig.variants.clear();
    // Must run before the restore, which may replace bones and skin and set pre_rig: noted
    // afterwards, an applied rig would pass for the file's own and pre_rig would be lost.
    note_as_read_rig(scene, model_pane, rig);
    restore_model_rig(model_pane, file_path, scene, rig);
}

void restore_model_rig(bool model_pane, const std::wstring& file_path, Scene& scene, ModelRig& r) {
    r.reaches.clear();
    r.bind_flags[1] = 1;
    r.source = 0;
    r.file = RigFileChoice{};
    r.reattach = false;
    r.status.clear();
    // The resets above hold even when this returns. Side rigs read for another path are not
    // applied to this file.
    if (!model_pane || file_path.empty() || r.side.model_path != file_path) return;
    const bool has_bones = !scene.bones.empty();
    const std::optional<RigAsset>& side = has_bones ? r.side.override_rig : r.side.kept;
    bool file_applied = false;
    // The rig file goes first when there is no applicable side rig or when the file is newer. If
    // it does not fit, the side rig is tried next, so a newer file from another model does not
    // cost the user the stored rig.
    if (r.side.own_file && (!side || r.side.file_newer)) {
        file_applied = apply_either(scene, r, *r.side.own_file);
        if (!file_applied) TW_INFO("rig: the rig file was made on another model and is not applied");
    }
    if (!file_applied && side && !apply_either(scene, r, *side))
        TW_INFO("rig: the kept rig was made on different geometry and is not applied");
    if (!r.side.own_file) return;
    // A snapshot is taken when the file was applied or matches the side rig. When a differing side
    // rig exists and the file was not applied, just the file's path is noted.
    if (file_applied || (side && r.side.in_sync))
        keep_rig_snapshot(scene, r, r.side.own_file_path);
    else if (side)
        r.file.path = r.side.own_file_path;
}

bool apply_rig_asset(Scene& scene, ModelRig& rig, const RigAsset& asset) {
    // Copied ahead of apply_to, which changes the scene, but handed to pre_rig after success, so a
    // refused rig leaves the earlier pre_rig alone.
    auto before = std::make_unique<Scene>(scene);
    if (!asset.apply_to(scene)) {
        TW_INFO("rig: the kept rig was made on different geometry and is not applied");
        return false;
    }
    rig.pre_rig = std::move(before);
    rig.reaches = reach_pairs_of(asset);
    rig.bind_flags[1] = asset.rigid ? 1 : 0;
    rig.source = uint8_t(asset.source);
    return true;
}

// Every check comes before the first write, so a refusal leaves the scene as it was. Reach, rigid
// flag and source are not taken from the rig.
bool apply_override_rig(const ModelRig& kept, Scene& scene, const RigAsset& rig) {
    if (!same_bone_names(rig.bones, scene.bones)) return false;
    if (rig.influences.size() != scene.positions.size()) return false;
    if (rig.vertex_count != kept.digest_vertices || rig.mesh_digest != kept.digest) return false;
    const size_t bones = scene.bones.size();
    // A bone index matters just where its weight is above zero: with 5 bones, index 7 at weight 0
    // passes and at weight 0.1 refuses the rig.
    for (const SkinInfluence& i : rig.influences)
        for (int k = 0; k < 4; ++k)
            if (i.weights[k] > 0 && i.bones[k] >= bones) return false;
    scene.skin = SharedVec<SkinInfluence>(rig.influences);
    // The new id makes the skin differ from as_read.skin_id, which is how
    // scene_rig_and_animation_text notices changed weights.
    scene.skin_revision = next_unique_id();
    return true;
}

bool added_model_rig(const std::wstring& path, Scene& added) {
    if (!added.bones.empty()) return false;
    // A save of this model may still be queued; reading at once could return the record from
    // before it.
    wait_for_pending_writes(kAddedRigWaitMs);
    RigAsset rig;
    if (!read_document_for(rig_record_name(path, RigFile::Kept), rig, rig_record_codec())) return false;
    if (rig.apply_to(added)) return true;
    TW_INFO("rig: the kept rig of an added model was made on different geometry and is not applied");
    return false;
}

uint64_t current_digest(const ViewerState& s) {
    if (s.scene.positions.size() == s.rig.digest_vertices) return s.rig.digest;
    return position_digest(s.scene);
}

// Leaves reach, rigid flag and source at their defaults; kept_rig_asset fills those in.
RigAsset current_rig_asset(const ViewerState& s) {
    RigAsset rig;
    rig.mesh_digest = current_digest(s);
    rig.vertex_count = uint32_t(s.scene.positions.size());
    rig.bones = s.scene.bones;
    rig.influences.assign(s.scene.skin.begin(), s.scene.skin.end());
    return rig;
}

bool rig_fits_model(const ViewerState& s) {
    return s.rig.as_read.in_model_pane && s.rig.as_read.vertex_count == s.scene.positions.size();
}

bool kept_rig_due(const ViewerState& s) {
    if (!model_pane(s) || s.scene.bones.empty()) return false;
    // Once a whole rig was applied, the scene from before it decides; otherwise the as-read
    // skeleton does, provided the mesh still fits.
    if (s.rig.pre_rig) return s.rig.pre_rig->bones.empty();
    return rig_fits_model(s) && s.rig.as_read.bones.empty();
}

RigAsset kept_rig_asset(const ViewerState& s) {
    RigAsset rig = current_rig_asset(s);
    rig.bone_reach = flat_reach(s.rig.reaches);
    rig.rigid = s.rig.bind_flags[1] != 0;
    rig.source = s.rig.source;
    return rig;
}

std::optional<RigRecord> kept_rig_record(const ViewerState& s) {
    if (s.file_path.empty() || !kept_rig_due(s)) return std::nullopt;
    return RigRecord{s.file_path, kept_rig_asset(s)};
}

// Also returns true when user files are disabled: the rig is then noted in memory and nothing is
// posted.
bool save_rig(ModelRig& rig, LatestWriterMap<RigRecord>& writers, std::optional<RigRecord> record) {
    if (!record) return false;
    rig.last_saved_path = record->model_path;
    rig.last_saved = record->rig;
    // Kept in memory for this run only while the process writes no user files.
    if (user_files_disabled()) return true;
    // A separate copy, because the record is moved in the same call that looks up its writer and
    // the order in which arguments are evaluated is not fixed.
    const std::wstring path = record->model_path;
    post_latest_counted(latest_writer_for(writers, path), std::move(*record), kept_rig_step());
    return true;
}

void write_override_rig(const std::wstring& file_path, ModelRig& kept, LatestWriterMap<RigRecord>& writers,
                        RigAsset rig) {
    if (file_path.empty()) return;
    kept.last_saved_path = file_path;
    // Copied here, since the rig itself is moved into the posted record below.
    kept.last_saved = rig;
    if (user_files_disabled()) return;
    post_latest_counted(latest_writer_for(writers, file_path), RigRecord{file_path, std::move(rig)},
                        override_rig_step());
}

void forget_kept_rig(const ViewerState& s, LatestWriterMap<RigRecord>& writers) {
    forget_kept_rig_for(writers, s.file_path);
}

void forget_kept_rig_for(LatestWriterMap<RigRecord>& writers, const std::wstring& model_path) {
    if (model_path.empty() || user_files_disabled()) return;
    // The empty rig has no bones, which the writer step treats as a removal. The last_saved notes
    // are not touched.
    post_latest_counted(latest_writer_for(writers, model_path), RigRecord{model_path, RigAsset{}}, kept_rig_step());
}

void forget_override_rig(const ViewerState& s, LatestWriterMap<RigRecord>& writers) {
    if (s.file_path.empty() || user_files_disabled()) return;
    post_latest_counted(latest_writer_for(writers, s.file_path), RigRecord{s.file_path, RigAsset{}},
                        override_rig_step());
}

void keep_rig_variant(const Scene& scene, ModelRig& rig) {
    const std::vector<Bone>& bones = scene.bones;
    // The first variant of a skeleton wins: a later call with the same names and parents returns
    // here and does not refresh its skin, clips or reaches.
    for (const RigVariant& v : rig.variants)
        if (same_skeleton(v.bones, bones)) return;
    // Each node's bone range is stored as first bone and count, in node order; nodes owning bones
    // 0 to 2 and 3 to 4 give {0, 3} and {3, 2}.
    std::vector<std::array<uint32_t, 2>> node_bones;
    node_bones.reserve(scene.nodes.size());
    for (const SceneNode& n : scene.nodes) node_bones.push_back({n.first_bone, n.bone_count});
    rig.variants.push_back({bones, scene.skin, scene.skin_revision, scene.clips, rig.reaches, std::move(node_bones)});
    while (rig.variants.size() > kRigVariantLimit) rig.variants.erase(rig.variants.begin());
}

// Refused while an autorig, a fit or weight painting is under way, and when the mesh no longer has
// the vertex count it was read with.
bool rig_file_loadable(const ViewerState& s) {
    return model_pane(s) && !s.file_path.empty() && !s.scene.positions.empty() && rig_fits_model(s) &&
           !s.autorig.running() && !s.rig.fitting && !s.weight_painting;
}

bool rig_file_savable(const ViewerState& s) {
    // Adds to the loading conditions that there are bones and exactly one skin influence per
    // vertex.
    return rig_file_loadable(s) && !s.scene.bones.empty() && s.scene.skin.size() == s.scene.positions.size();
}

std::pair<std::string, std::string> scene_rig_and_animation_text(const ViewerState& s) {
    std::string rig;
    // Only a rig the window made or changed: the model's own file carries
    // its own.
    if (model_pane(s) && !s.scene.bones.empty() && s.scene.skin.size() == s.scene.positions.size() &&
        (kept_rig_due(s) || s.scene.skin_revision != s.rig.as_read.skin_id))
        rig = write_rig(kept_rig_asset(s));
    // The animation text is written whether or not there is a rig text.
    return {std::move(rig), write_timeline(s)};
}

}  // namespace tarnwick::dopus
