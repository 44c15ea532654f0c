/*
 * Saves the shown model's rig to a file and loads one back, in two halves. The UI thread copies
 * what a job needs, sets `file_job_running` and starts a detached job, which talks to the host and
 * posts one answer back to the window. finish_rig_file then clears the flag, drops an answer made
 * for another model, and adopts the loaded rig or records the saved one. The rest compares the
 * current rig with two references: the snapshot of the rig file, and the rig as the model's own
 * file gave it. Both comparisons lean on the skin revision, so code that changes the skin has to
 * give it a new one.
 */
#include "viewer_window/rig/rig_files.h"

// Before the host headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include <cmath>
#include <optional>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/rig/rig_file.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_keys.h"
#include "viewer_window/rig/composition_rigs.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

constexpr uint8_t kSave = 0, kLoad = 1;

// Only a view of `text`: the string has to outlive the span, which is why run_save keeps the
// written rig in a named variable.
std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The host's save service checks what it writes with the kind's parser.
bool rig_text_parses(std::span<const uint8_t> text) {
    RigAsset rig;
    return parse_rig(text, rig);
}

// Both entry points call this before they start a job, so the freer is in place before an answer
// can be posted. A posted answer travels as a raw pointer in the LPARAM, and the freer is what
// deletes one that is discarded as a payload instead of being taken by rig_file_landed. The static
// local makes repeated calls cost nothing.
void register_once() {
    static const bool once = [] {
        set_payload_freer(VWM_RIG_FILE, [](WPARAM, LPARAM p) { delete reinterpret_cast<RigFileAnswer*>(p); });
        set_document_parser(document_rig, &rig_text_parses);
        return true;
    }();
    (void)once;
}

// What the save job takes from the window: the lists are shared, so an edit
// on the UI thread copies them rather than changing them under the job.
struct SaveJobInputs {
    SharedVec<Vec3> positions;
    SharedVec<SkinInfluence> skin;
    // Counts only while `digest_current` is set; otherwise run_save works the digest out from
    // `positions`, which keeps that pass over the mesh off the UI thread.
    uint64_t digest = 0;
    bool digest_current = false;
    uint8_t source = 0;
};

// Runs on the job's thread, so it reads `answer` and `in` alone and never the viewer state. The
// mesh facts come from `in`, while the bones, reach pairs and rigid flag come from the copy in
// `answer->save`. That copy goes back with the answer and becomes the snapshot of what was
// written.
std::unique_ptr<RigFileAnswer> run_save(std::unique_ptr<RigFileAnswer> answer, const SaveJobInputs& in) {
    uint64_t digest = in.digest;
    if (!in.digest_current) {
        // The digest takes a Scene, so a temporary one is given nothing but the positions.
        Scene positions;
        positions.positions = in.positions;
        digest = position_digest(positions);
    }
    RigAsset base;
    base.mesh_digest = digest;
    base.vertex_count = uint32_t(in.positions.size());
    base.influences.assign(in.skin.begin(), in.skin.end());
    base.source = in.source;
    Result<RigAsset> rig = rig_from_save_source(answer->save, std::move(base));
    if (!rig.ok()) {
        answer->message = kRigNotWritten;
        return answer;
    }
    const std::string text = write_rig(rig.value());
    std::wstring chosen, message;
    answer->ok = ui::current_host()->save_document(document_rig, bytes_of(text), answer->chosen_path, chosen,
                                                    message)
                     ? 1
                     : 0;
    answer->chosen_path = std::move(chosen);
    answer->message = std::move(message);
    return answer;
}

std::unique_ptr<RigFileAnswer> run_load(std::unique_ptr<RigFileAnswer> answer) {
    std::wstring chosen, message;
    if (!ui::current_host()->choose_document_path(document_rig, chosen, message)) {
        answer->message = std::move(message);
        return answer;
    }
    answer->chosen_path = chosen;
    // An absolute local path only, within the store's size limit, read
    // through one handle.
    const bool read = read_own_document(chosen, [&](std::string_view text) {
        // The callback returns true even for a rig that was refused, because read_chosen_rig has
        // already put its verdict and message in `answer`. `read` therefore speaks only of reading
        // the file.
        read_chosen_rig(bytes_of(text), *answer);
        return true;
    });
    if (!read) answer->message = kRigUnreadable;
    return answer;
}

// Hands the answer over to the window's message queue; from then on the message owns it. The
// result tells whether the job was started, and the callers keep it as `file_job_running`.
bool start_rig_file_job(HWND window, std::function<std::unique_ptr<RigFileAnswer>()> body) {
    return run_detached([window, body = std::move(body)]() mutable {
        std::unique_ptr<RigFileAnswer> answer;
        try {
            answer = body();
        } catch (...) {
            answer.reset();
        }
        if (answer) post_record(window, VWM_RIG_FILE, std::move(answer), RecordRetry{});
    });
}

// Exact comparison with no tolerance. It is written as a negated equality so that a NaN on either
// side ends in false, while 0.0 and -0.0 count as equal.
bool same_floats(const float* a, const float* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Translation, rotation and scale are read as runs of 3, 4 and 3 floats starting at `x`, so those
// members have to stay adjacent and in order.
bool same_bone(const Bone& a, const Bone& b) {
    return a.name == b.name && a.parent == b.parent && same_floats(a.inverse_bind.m, b.inverse_bind.m, 16) &&
           same_floats(&a.rest.translation.x, &b.rest.translation.x, 3) &&
           same_floats(&a.rest.rotation.x, &b.rest.rotation.x, 4) && same_floats(&a.rest.scale.x, &b.rest.scale.x, 3);
}

// An empty path matches nothing, not even another empty one, so two models without a path are not
// taken for the same model.
bool same_path(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && !b.empty() && path_key(a) == path_key(b);
}

StoreStep<RigChoiceRecord> own_file_step() {
    return {[](RigChoiceRecord& r) { return save_own_file_choice(r.own_file, r.model_path, r.choice); },
            own_file_failure};
}

// Records the user's rig file as the model's own rig file.
void remember_own_rig_file(const ViewerState& s, LatestWriterMap<RigChoiceRecord>& writers, const std::wstring& path) {
    if (user_files_disabled()) return;
    RigChoiceRecord record;
    record.model_path = s.file_path;
    record.own_file = OwnFile::Rig;
    record.choice.state = 1;
    record.choice.path = path;
    post_latest_counted(latest_writer_for(writers, s.file_path), std::move(record), own_file_step());
}

void refresh(ViewerState& s, HWND window) {
    sync_rig_binding(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

// With the fallback, a model at "C:\m\.glb" gets "C:\m\.glb.twrig", so the suggestion still has a
// usable file name.
std::wstring suggested_rig_path(const std::wstring& model_path) {
    // The sibling has no name for a file name that is all extension.
    const std::wstring sibling = sibling_rig_path(model_path);
    return sibling.empty() ? model_path + L".twrig" : sibling;
}

bool read_chosen_rig(std::span<const uint8_t> bytes, RigFileAnswer& answer) {
    // Set first so that a failure leaves the answer marked as failed; `answer.rig` is filled only
    // after all the checks have passed.
    answer.ok = 0;
    RigAsset rig;
    bool good = parse_rig(bytes, rig);
    // Parents before children lets later code walk the bones once, in order. Bone 0 can only have
    // a negative parent; for bone 3 a parent of 2 passes and a parent of 3 is refused.
    for (size_t i = 0; good && i < rig.bones.size(); ++i) good = rig.bones[i].parent < int32_t(i);
    const size_t bones = rig.bones.size();
    for (const SkinInfluence& in : rig.influences) {
        if (!good) break;
        // All four slots are checked, including those with zero weight, so a stray index in an
        // unused slot refuses the file too.
        for (int k = 0; k < 4 && good; ++k) good = in.bones[k] < bones && std::isfinite(in.weights[k]);
    }
    if (!good) {
        answer.message = kRigUnreadable;
        return false;
    }
    answer.rig = std::move(rig);
    answer.ok = 1;
    answer.message.clear();
    return true;
}

void save_rig_file(ViewerState& s, HWND window) {
    register_once();
    ModelRig& rig = s.rig;
    if (!rig_file_savable(s) || rig.file_job_running) return;
    auto answer = std::make_unique<RigFileAnswer>();
    answer->kind = kSave;
    // The model's path goes along with the job, so that finish_rig_file can tell whether the same
    // model is still shown when the answer lands.
    answer->text = s.file_path;
    answer->chosen_path = rig.file.path.empty() ? suggested_rig_path(s.file_path) : rig.file.path;
    RigSaveSource& snap = answer->save;
    // The skin revision and the bones are taken as they are now. An edit made while the job runs
    // gives a rig that no longer equals this copy, and the card then reports it as changed since
    // the save.
    snap.value = s.scene.skin_revision;
    snap.bones = s.scene.bones;
    for (const BoneReach& r : s.rig.reaches) snap.pairs.emplace_back(r.values[0], r.values[1]);
    snap.flag = s.rig.bind_flags[1] != 0;
    SaveJobInputs in;
    in.positions = s.scene.positions;
    in.skin = s.scene.skin;
    in.digest = rig.digest;
    // The kept digest is reused only when the shown mesh has the vertex count it was made for.
    // With a digest of 1200 vertices and 1500 shown, as in a composition, the job computes a new
    // one.
    in.digest_current = s.scene.positions.size() == rig.digest_vertices;
    in.source = rig.source;
    // std::function needs a copyable callable and a unique_ptr cannot be copied, so the answer
    // sits behind a shared_ptr and the job moves it out when it runs.
    auto shared = std::make_shared<std::unique_ptr<RigFileAnswer>>(std::move(answer));
    rig.file_job_running =
        start_rig_file_job(window, [shared, in] { return run_save(std::move(*shared), in); });
    if (!rig.file_job_running) {
        // The note is tied to the current skin revision; without that, rig_file_line would not
        // show it.
        rig.status = kRigNotWritten;
        rig.status_skin_id = s.scene.skin_revision;
    }
    // A file job's start leaves the skeleton and the rig job as they were:
    // the card only, a finished rig job's result waiting for the job's timer.
    show_rig_card(rig_card_view(s), rig, s.display_panel, s.hwnd, s.autorig);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

// Needs no copy of the rig, since the job only asks for a path and checks the bytes. Whether the
// rig fits the model is decided on the UI thread, against the scene shown by then.
void load_rig_file(ViewerState& s, HWND window) {
    register_once();
    ModelRig& rig = s.rig;
    if (!rig_file_loadable(s) || rig.file_job_running) return;
    auto answer = std::make_unique<RigFileAnswer>();
    answer->kind = kLoad;
    answer->text = s.file_path;
    auto shared = std::make_shared<std::unique_ptr<RigFileAnswer>>(std::move(answer));
    rig.file_job_running = start_rig_file_job(window, [shared] { return run_load(std::move(*shared)); });
    // A file job's start leaves the skeleton and the rig job as they were:
    // the card only, a finished rig job's result waiting for the job's timer.
    show_rig_card(rig_card_view(s), rig, s.display_panel, s.hwnd, s.autorig);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void rig_file_landed(ViewerState& s, HWND window, LPARAM lparam) {
    // Takes ownership back from the message, so the answer is freed on every path after this.
    std::unique_ptr<RigFileAnswer> answer = take_record<RigFileAnswer>(VWM_RIG_FILE, lparam);
    if (answer) finish_rig_file(s, window, std::move(answer));
}

void finish_rig_file(ViewerState& s, HWND window, std::unique_ptr<RigFileAnswer> answer) {
    // Cleared before the early return below: an answer for a model no longer shown must still
    // allow the next save or load to start.
    s.rig.file_job_running = false;
    if (!answer || !same_path(answer->text, s.file_path)) {
        refresh(s, window);
        return;
    }
    std::wstring status = answer->message;
    if (answer->ok && answer->kind == kLoad) {
        // Adoption has to come first. It gives the scene its new bones and skin revision, and a
        // snapshot taken earlier would hold the old ones and never match the rig just loaded.
        if (adopt_rig_from_file(s, window, answer->rig)) {
            keep_rig_snapshot(s.scene, s.rig, answer->chosen_path);
            s.rig.reattach = false;
            remember_own_rig_file(s, s.rig_choice_writers[0], answer->chosen_path);
            TW_INFO("rig: loaded from {}", narrow(answer->chosen_path));
        } else {
            status = kRigOtherModel;
        }
    } else if (answer->ok && answer->kind == kSave) {
        // Filled from the copy made when the save started, not from the current scene, which may
        // have been edited in the meantime.
        RigSnapshot& snap = s.rig.file.snapshot;
        snap.valid = true;
        snap.skin_id = answer->save.value;
        snap.bones = std::move(answer->save.bones);
        snap.reach.clear();
        for (const auto& [reach, falloff] : answer->save.pairs) snap.reach.push_back({{reach, falloff}});
        snap.rigid = answer->save.flag;
        s.rig.file.path = answer->chosen_path;
        s.rig.reattach = false;
        remember_own_rig_file(s, s.rig_choice_writers[0], answer->chosen_path);
        TW_INFO("rig: saved in {}", narrow(answer->chosen_path));
    }
    s.rig.status = std::move(status);
    // Read after a possible adoption, so the note belongs to the new skin and disappears with the
    // next skin change.
    s.rig.status_skin_id = s.scene.skin_revision;
    refresh(s, window);
}

bool adopt_rig_from_file(ViewerState& s, HWND window, RigAsset& rig) {
    Scene& scene = s.scene;
    // Decides which half of the rig is taken. A skeleton from the model's own file stays and only
    // the skin weights are replaced; otherwise the rig's bones come in as well.
    const bool own_skeleton = !s.rig.as_read.bones.empty();
    // All refusals come before the first change. The vertex count is held against both the shown
    // mesh and the digested one: a rig for 5000 vertices is refused while a composition shows
    // 8000, even if its digest fits the model.
    if (rig.bones.empty() || rig.vertex_count != scene.positions.size() ||
        rig.vertex_count != s.rig.digest_vertices || rig.mesh_digest != s.rig.digest ||
        rig.influences.size() != scene.positions.size())
        return false;
    if (own_skeleton && !same_bone_names(rig.bones, scene.bones)) return false;
    s.pointer.picked_object = -1;
    leave_weight_painting(s);
    // Has to run before the scene changes, as it keeps the rig that is about to be replaced.
    keep_rig_variant(s.scene, s.rig);
    // Kept only the first time, so after several loaded rigs the way back still leads to the scene
    // from before the first one.
    if (!own_skeleton && !s.rig.pre_rig) s.rig.pre_rig = std::make_unique<Scene>(scene);
    // Read while `rig` is whole; its bones and influences are moved out further down.
    s.rig.reaches = reach_pairs_of(rig);
    s.rig.bind_flags[1] = rig.rigid ? 1 : 0;
    // A skeleton the rig replaces, kept while the timeline has keys to
    // carry over to the rig's bones.
    std::optional<Scene> before;
    if (!own_skeleton) {
        if (!scene.bones.empty() && !s.animation.tracks.empty()) before = scene;
        s.rig.source = uint8_t(rig.source);
        scene.bones = std::move(rig.bones);
        // The old clips were made for the bones just replaced.
        scene.clips.clear();
    }
    scene.skin = SharedVec<SkinInfluence>(std::move(rig.influences));
    // The new id marks the skin as changed for every comparison by revision: the file snapshot,
    // the card's note and rig_changed_since_read.
    scene.skin_revision = next_unique_id();
    ++scene.revision;
    if (!own_skeleton) refresh_clips_after_skeleton_change(s);
    if (before) rebind_bone_tracks(s.scene, s.animation, *before);
    if (!own_skeleton)
        save_rig(s.rig, s.rig_record_writers, kept_rig_record(s));
    else
        write_override_rig(s.file_path, s.rig, s.model_rig_writers, current_rig_asset(s));
    // Posing, guide points and fitting refer to the rig that went, so they are dropped before the
    // history step is committed.
    s.pose_joints = PoseJoints{};
    s.rig.guide_points.clear();
    s.rig.fitting = false;
    s.rig.guides = AutorigGuides{};
    s.rig.manual_placement = false;
    save_animation(s);
    commit_history_step(s);
    if (window) InvalidateRect(window, nullptr, TRUE);
    return true;
}

bool rig_matches_file(const ViewerState& s) {
    const RigSnapshot& snap = s.rig.file.snapshot;
    // The cheap tests run first, and the size tests that follow keep the indexed loops below
    // within both lists.
    if (!snap.valid || snap.skin_id != s.scene.skin_revision || snap.rigid != (s.rig.bind_flags[1] != 0)) return false;
    if (snap.bones.size() != s.scene.bones.size() || snap.reach.size() != s.rig.reaches.size()) return false;
    for (size_t i = 0; i < snap.bones.size(); ++i)
        if (!same_bone(snap.bones[i], s.scene.bones[i])) return false;
    for (size_t i = 0; i < snap.reach.size(); ++i)
        if (!same_floats(snap.reach[i].values, s.rig.reaches[i].values, 2)) return false;
    return true;
}

void keep_rig_snapshot(const Scene& scene, ModelRig& rig, std::wstring path) {
    rig.file.path = std::move(path);
    RigSnapshot& snap = rig.file.snapshot;
    snap.valid = true;
    snap.skin_id = scene.skin_revision;
    snap.bones = scene.bones;
    snap.reach = rig.reaches;
    snap.rigid = rig.bind_flags[1] != 0;
}

namespace {

// Where the rig stands against its file, by the file's name or path: "Saved
// in" while it equals what was saved, else "Changed since saved in", or
// "Not saved to a file" when there is no file.
std::wstring saved_in_text(bool matches, const std::wstring& file) {
    if (matches) return L"Saved in " + file;
    return file.empty() ? L"Not saved to a file" : L"Changed since saved in " + file;
}

}  // namespace

std::wstring rig_file_status_text(const ViewerState& s) {
    if (s.rig.file.path.empty()) return L"Not saved to a file";
    return saved_in_text(rig_matches_file(s), s.rig.file.path);
}

// Order counts: the same bones listed in another order are different, as influences and curves
// name bones by index.
bool same_bone_lists(const std::vector<Bone>& a, const std::vector<Bone>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_bone(a[i], b[i])) return false;
    return true;
}

bool rig_differs_from_kept(const ViewerState& s) {
    // Without the file's own rig to hold against (another mesh shown), the
    // composed objects' rigs are held against their files'.
    if (!rig_fits_model(s)) return composition_rigs_changed(s);
    return rig_changed_since_read(s);
}

bool rig_changed_since_read(const ViewerState& s) {
    const AsReadRig& read = s.rig.as_read;
    // The skin is judged by its id alone. restore_loaded_model puts `read.skin_id` back along with
    // the bones, which makes this false again.
    return s.scene.skin_revision != read.skin_id || !same_bone_lists(read.bones, s.scene.bones);
}

std::wstring rig_file_line(const ViewerState& s) {
    // What the last save or load said, while the skin is the one it said it of.
    if (!s.rig.status.empty() && s.rig.status_skin_id == s.scene.skin_revision) return s.rig.status;
    if (!rig_file_savable(s) || !rig_fits_model(s) || s.autorig.running() || fitting_skeleton(s)) return {};
    const std::wstring& path = s.rig.file.path;
    // "C:\m\fox.twrig" has its last separator at 4, giving "fox.twrig". Without a separator the
    // whole path is the name, which also covers an empty path.
    const size_t cut = path.find_last_of(L"\\/");
    const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    const bool matches = rig_matches_file(s);
    // A rig that neither matches a saved file nor differs from the model's own gets no line, so a
    // freshly opened model shows nothing here.
    return matches || rig_differs_from_kept(s) ? saved_in_text(matches, name) : std::wstring();
}

}  // namespace tarnwick::dopus
