// What the rig tests share: a model opened in a live viewer window, the
// samples they run on, the side rigs as the store holds them, and a host
// whose document services are the real chooser's (answered without a dialog
// through TARNWICK_SAVE_CHOICE and TARNWICK_OPEN_CHOICE).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Before the host headers, whose ui namespace would hide the toolkit's.
#include "viewer_window/state/viewer_state.h"

#include "samples.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/host.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/support/plain_test_host.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus::testing {

// draco's CesiumMan (a skinned walker), or empty when the samples are not
// at hand.
inline std::filesystem::path cesium_man() {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return {};
    const std::filesystem::path file = dir / "CesiumMan" / "glTF_Binary" / "CesiumMan.glb";
    return std::filesystem::exists(file) ? file : std::filesystem::path();
}

// draco's copy of the Khronos Duck (a mesh without a skeleton), or empty
// when the samples are not at hand.
inline std::filesystem::path duck() {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return {};
    const std::filesystem::path file = dir / "KhronosSampleModels" / "Duck" / "glTF_Binary" / "Duck.glb";
    return std::filesystem::exists(file) ? file : std::filesystem::path();
}

// A small tetrahedron as an OBJ file (no skeleton).
inline void write_tetrahedron_obj(const std::filesystem::path& file, float k = 1) {
    auto n = [&](float v) { return std::to_string(v * k); };
    const std::string text = "v " + n(-0.5f) + " 0 " + n(-0.3f) + "\nv " + n(0.5f) + " 0 " + n(-0.3f) + "\nv 0 0 " +
                             n(0.6f) + "\nv 0 " + n(1.0f) + " 0\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    tw_test::write_all(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// A ready viewer window of width x height showing `model`; null when it did
// not open.
inline HWND window_showing(const std::filesystem::path& model, int32_t timeout_ms = 60000, int32_t width = 320,
                           int32_t height = 240) {
    HWND w = make_viewer_window(0, width, height);
    if (!w) return nullptr;
    ViewerState& s = *viewer_state_of(w);
    if (!pump_until([&] { return s.opening.ready; })) return nullptr;
    if (!open_file(s, w, model.c_str(), OpenOptions{})) return nullptr;
    if (!pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model && !s.file_path.empty(); },
                    timeout_ms))
        return nullptr;
    return w;
}

// The shown model's mesh without its skeleton, skin and clips, noted as the
// rig it was read with: a model without a skeleton, as one is read.
inline void strip_to_bare_mesh(ViewerState& s) {
    s.scene.bones.clear();
    s.scene.skin = SharedVec<SkinInfluence>();
    s.scene.clips.clear();
    note_as_read_rig(s.scene, s.content_kind == ContentKind::model, s.rig);
}

// The next picture the pane settles on after `before`: a new frame, no
// render left running or waiting and no composition in flight; null when
// none came in `timeout_ms`.
inline std::shared_ptr<const std::vector<uint8_t>> settled_frame_after(
    ViewerState& s, const std::shared_ptr<const std::vector<uint8_t>>& before, int32_t timeout_ms = 60000) {
    const bool settled = pump_until(
        [&] {
            return s.shown_frame && s.shown_frame != before && s.pane_renderer && !s.pane_renderer->busy() &&
                   !s.pane_renderer->has_result() && !s.pane_frame.refine_pending && !composition_in_flight(s);
        },
        timeout_ms);
    return settled ? s.shown_frame : nullptr;
}

// While posing: the joint with the most below it (the spine's start of a
// figure) turned a quarter about x, as a pose edit; the joint, or -1 when
// the skeleton has no shown joint under its top one or the edit was refused.
inline int32_t turn_joint_below_top(ViewerState& s, HWND w) {
    const std::vector<bool> mask = shown_joint_mask(s);
    int32_t top = -1;
    for (size_t b = 0; b < mask.size() && top < 0; ++b)
        if (mask[b] && shown_parent_joint(s, mask, int32_t(b)) < 0) top = int32_t(b);
    const int32_t turned = main_child_joint(s, mask, top);
    if (turned < 0 || !hold_joint(s, w, turned)) return -1;
    PoseEdit& edit = s.handles.pose.edit;
    const Vec4 quarter = quat_from_axis_angle({1, 0, 0}, 1.5707964f);
    if (!edit.set_rotation(turned, quat_multiply(quarter, edit.pose[size_t(turned)].rotation))) return -1;
    after_pose_edit(s, w);
    return turned;
}

inline bool writes_settled() {
    return pump_until([] { return pending_write_count() == 0; }, 20000);
}

// The poll's sync, then whether the rig job has settled: no run going, no
// result left to take (a run that ends after the sync looked leaves one for
// the next round), no bind owed.
inline bool rig_job_settled(ViewerState& s) {
    sync_rig_binding(s);
    const uint8_t state = s.autorig.state();
    return state != AutorigJob::running_state && state != AutorigJob::done && !s.rig.bind_outstanding &&
           !s.rig.rebind_pending;
}

// A rig of two bones for a mesh without a skeleton: the last vertex follows
// the second bone.
inline RigAsset two_bone_rig(const Scene& mesh) {
    RigAsset rig = rig_from_scene(mesh);
    Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = 0;
    rig.bones = {root, tip};
    rig.influences.assign(rig.vertex_count, SkinInfluence{});
    for (SkinInfluence& i : rig.influences) i.weights[0] = 1;
    if (!rig.influences.empty()) rig.influences.back().bones[0] = 1;
    rig.bone_reach = {1.5f, 0.5f, 2.0f, 1.0f};
    rig.rigid = false;
    rig.source = 4;
    return rig;
}

// The host of these tests: every document goes through the real chooser and
// writer; the rest answers as a host without those services.
class DocumentHost final : public PlainTestHost {
public:
    bool writes_own_files() override { return true; }
    bool save_document(DocumentKind kind, std::span<const uint8_t> text, const std::wstring& suggested,
                       std::wstring& path, std::wstring& message) override {
        return dopus::save_document(kind, text, suggested, path, message);
    }
    bool choose_document_path(DocumentKind kind, std::wstring& path, std::wstring& message) override {
        return dopus::choose_document_path(kind, path, message);
    }
};

// Sets a process environment variable for the scope.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() {
        tw_test::wait_for_folder_writes();
        SetEnvironmentVariableW(name_, nullptr);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
};

}  // namespace tarnwick::dopus::testing
