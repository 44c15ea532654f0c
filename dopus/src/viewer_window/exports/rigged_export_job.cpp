/*
 * Encodes a model as GLB or FBX, then hands the bytes to the host or writes them to the chosen
 * path, and answers with the text for the user. Everything it needs comes in the job, so it can
 * run away from the window's thread.
 */
#include "viewer_window/exports/rigged_export.h"

// The job side; the host interface's headers do not mix with the window
// state's panel headers, so the window side is rigged_export.cpp.

#include <algorithm>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/host_registry.h"
#include "viewer_window/state/file_name.h"

namespace tarnwick::dopus {
namespace {

constexpr wchar_t kNotWritten[] = L"The file could not be written";

}  // namespace

// Only A to Z are folded, so the test does not depend on the locale: "Walk.FBX" passes, "fbx"
// alone is too short.
bool is_fbx_path(const std::wstring& path) {
    if (path.size() < 4) return false;
    std::wstring tail = path.substr(path.size() - 4);
    for (wchar_t& c : tail)
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    return tail == L".fbx";
}

Scene model_for_export(const Scene& model, int32_t chosen_clip) {
    Scene copy = model;
    // Rotating just the range up to the chosen clip keeps the others in order: clips A B C D with
    // 2 chosen become C A B D. Index 0, a negative index or one past the end changes nothing.
    if (chosen_clip > 0 && size_t(chosen_clip) < copy.clips.size())
        std::rotate(copy.clips.begin(), copy.clips.begin() + chosen_clip, copy.clips.begin() + chosen_clip + 1);
    return copy;
}

std::wstring run_rigged_export(const RiggedExport& job) {
    if (!job.model) return kNotWritten;
    ModelWriteOptions options;
    options.generator = "Tarnwick";
    // The host gets GLB whatever job.fbx says, matching the format named in the delivery call
    // below.
    const bool fbx = job.fbx && !job.to_host;
    const ModelWriteResult encoded = fbx ? write_fbx(*job.model, options) : write_glb(*job.model, options);
    if (!encoded.error.empty() || encoded.bytes.empty()) {
        TW_WARN("export: the model could not be encoded: {}", encoded.error);
        return kNotWritten;
    }
    if (job.to_host) {
        std::wstring message;
        bool delivered = false;
        try {
            delivered = ui::current_host()->deliver_artefact(wire::ArtefactKind::Model, wire::ArtefactFormat::Glb,
                                                             encoded.bytes, job.stem, message);
        } catch (...) {
            delivered = false;
        }
        // The host's own text is used even for a failure; the general text stands in only when it
        // gave none.
        if (!delivered && message.empty()) return kNotWritten;
        return message;
    }
    if (!write_file_atomic(job.path, encoded.bytes, true)) {
        TW_WARN("export: could not write {}", printable_path(job.path.c_str()));
        return kNotWritten;
    }
    TW_INFO("export: {} joints, {} clips to {}", encoded.joints, encoded.animations, printable_path(job.path.c_str()));
    return L"Exported: " + file_name_of(job.path);
}

}  // namespace tarnwick::dopus
