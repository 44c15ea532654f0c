/*
 * Each export body starts from a checked folder, claims a free name in it and returns a record
 * holding either the path or an error. Bodies that write a file mark the record final at once,
 * while a bare reservation leaves it open and hands the still empty name to a later capture.
 * start_export_job runs such a body on its own thread and posts the record to the window, which
 * collects it with take_export_landed. A record that cannot be delivered is freed here, and its
 * unused reservation goes with it.
 */
#include "viewer_window/exports/export_jobs.h"

#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/state/payload_drain.h"

namespace tarnwick::dopus {
namespace {

std::string no_free_name(const std::wstring& base) {
    return "no free name for " + narrow(base) + " in the export folder";
}

ExportLanded begin_record(uint64_t request, const ExportFolder& folder) {
    ExportLanded record;
    record.request = request;
    record.folder = folder.path;
    record.error = folder.error;
    return record;
}

// A record nobody takes: the window is gone or the post failed. A name it
// reserved would otherwise stay behind as an empty file.
void free_landed(WPARAM, LPARAM lparam) {
    std::unique_ptr<ExportLanded> record(reinterpret_cast<ExportLanded*>(lparam));
    // A final record's path is a finished export and stays; only a name still waiting for its
    // capture is removed.
    if (record && !record->final && !record->path.empty()) drop_reservation(record->path);
}

// Runs with the program's static initialisation, so no start-up code has to register the freer for
// this message.
const bool g_export_freer_installed = [] {
    set_payload_freer(VWM_EXPORT_LANDED, &free_landed);
    return true;
}();

}  // namespace

ExportFolder checked_export_folder(const std::wstring& folder) {
    ExportFolder out;
    if (folder.empty()) {
        out.error = "there is no export folder";
    } else if (!folder_is_writable(folder)) {
        out.error = "the export folder " + narrow(folder) + " cannot be written";
    } else {
        out.path = folder;
    }
    return out;
}

ExportFolder look_up_export_folder() { return checked_export_folder(export_folder()); }

// A failure also leaves `final` false, so the receiver must look at the error before it starts a
// capture into the path.
ExportLanded reserve_export_name(uint64_t request, const ExportFolder& folder, const std::wstring& base,
                                 const std::wstring& extension, bool as_folder) {
    ExportLanded record = begin_record(request, folder);
    if (!record.error.empty()) return record;
    record.path = as_folder ? make_unique_folder(folder.path, base) : reserve_unique_file(folder.path, base, extension);
    if (record.path.empty()) record.error = no_free_name(base);
    return record;
}

ExportLanded export_scene(uint64_t request, const ExportFolder& folder, const std::wstring& base,
                          const SceneState& state, const SceneExtras& extras) {
    ExportLanded record = begin_record(request, folder);
    record.final = true;
    if (!record.error.empty()) return record;
    record.path = reserve_unique_file(folder.path, base, L".twscene");
    if (record.path.empty()) {
        record.error = no_free_name(base);
        return record;
    }
    // Written beside the reserved name and moved over it, so the name holds
    // either nothing or the whole scene.
    if (!save_scene_file(record.path, state, extras)) {
        // The reservation is an empty file that would otherwise stay in the folder. Clearing the
        // path keeps the rule that a failed record names no file.
        DeleteFileW(record.path.c_str());
        record.path.clear();
        record.error = "the scene could not be written";
    }
    return record;
}

ExportLanded export_scene_script(uint64_t request, const ExportFolder& folder, const std::wstring& base,
                                 const std::string& script_text) {
    ExportLanded record = begin_record(request, folder);
    record.final = true;
    if (!record.error.empty()) return record;
    // Views the text's bytes without a terminating zero. It borrows from script_text, so it is
    // good only while that string lives.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(script_text.data()), script_text.size());
    record.path = write_unique_file(folder.path, base, L".twds", L"", bytes);
    if (record.path.empty()) record.error = "the script could not be written into the export folder";
    return record;
}

ExportLanded export_model(uint64_t request, const ExportFolder& folder, const std::wstring& base, const Scene& model,
                          bool fbx) {
    ExportLanded record = begin_record(request, folder);
    record.final = true;
    if (!record.error.empty()) return record;
    ModelWriteOptions options;
    options.generator = "Tarnwick";
    const ModelWriteResult encoded = fbx ? write_fbx(model, options) : write_glb(model, options);
    if (!encoded.error.empty()) {
        record.error = "the model could not be encoded: " + encoded.error;
        return record;
    }
    // No error and no bytes still counts as a failure, or an empty model file would be exported.
    // Both tests come before a name is claimed, so a failed encoding leaves nothing in the folder.
    if (encoded.bytes.empty()) {
        record.error = "the model could not be encoded";
        return record;
    }
    record.path = write_unique_file(folder.path, base, fbx ? L".fbx" : L".glb", L"", encoded.bytes);
    if (record.path.empty()) record.error = "the model could not be written into the export folder";
    return record;
}

ExportLanded export_still(uint64_t request, const ExportFolder& folder, const std::wstring& base,
                          std::span<const uint8_t> png) {
    ExportLanded record = begin_record(request, folder);
    record.final = true;
    if (!record.error.empty()) return record;
    record.path = write_unique_file(folder.path, base, L".png", L"", png);
    if (record.path.empty()) record.error = "the still could not be written into the export folder";
    return record;
}

bool drop_reservation(const std::wstring& path) {
    if (path.empty()) return false;
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) return false;
    // A link is never followed nor removed: a reservation is made as a
    // plain file or folder.
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    // RemoveDirectoryW refuses a folder that is not empty, so frames already captured into a
    // reserved folder are kept.
    if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != 0;
    // Both halves of the size count: a file of exactly 4 GiB has a low half of 0 and a high half
    // of 1, and must not pass as empty.
    if (facts.nFileSizeHigh != 0 || facts.nFileSizeLow != 0) return false;
    return DeleteFileW(path.c_str()) != 0;
}

bool start_export_job(HWND window, std::function<ExportLanded()> job) {
    (void)g_export_freer_installed;
    return run_detached([window, job = std::move(job)] {
        InJobScope in_job;
        // Made before the job runs, so there is a record to post even when the job throws.
        auto record = std::make_unique<ExportLanded>();
        try {
            *record = job();
        } catch (...) {
            // Whatever was thrown becomes an ordinary failed record and the window still hears
            // that the job ended. The job's own record is lost by then, so the request stays 0 and
            // the folder empty.
            record->final = true;
            record->error = "the export could not be finished";
        }
        std::unique_ptr<ExportLanded> undelivered =
            try_post_record(window, VWM_EXPORT_LANDED, std::move(record), RecordRetry{});
        // free_landed wraps the raw pointer in a unique_ptr again, so ownership has to be released
        // to it here.
        if (undelivered) free_landed(0, reinterpret_cast<LPARAM>(undelivered.release()));
    });
}

std::unique_ptr<ExportLanded> take_export_landed(LPARAM lparam) {
    return take_record<ExportLanded>(VWM_EXPORT_LANDED, lparam);
}

}  // namespace tarnwick::dopus
