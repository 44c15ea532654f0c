// The user's environments folder kept fit for the gallery: every .exr map
// without a .hdr twin converted into one, every .hdr map given its preview
// (swatches\<stem>.png, 256 x 128 for a 2:1 map), one chosen map taken into
// the folder, a user's map with its twin and preview moved to the Recycle
// Bin, and the folder shown in the shell.
//
// Conversions run as a background job, one per viewer window; the jobs of
// all windows share one process-wide lock, so one works on the folder at a
// time. The window polls `state` (null: idle), its `done` and progress
// counters, then takes the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/image/image_registry.h"

namespace tarnwick::dopus {

struct EnvOutcome {
    int32_t converted = 0;  // maps converted into .hdr files
    int32_t previewed = 0;  // preview pictures written
    int32_t refused = 0;    // work items that failed (an import counts at most 1)
    std::string note;       // the first failure's text or a folder message; empty when all went well
};

// One work item of a folder pass: convert `source` (when not empty) into
// `target`, then write the preview of `target`.
struct EnvWork {
    std::wstring source;
    std::wstring target;
    bool preview = true;
};

enum class EnvImportKind : int32_t { refused = 0, present = 1, importable = 2 };

struct EnvImportPlan {
    EnvImportKind kind = EnvImportKind::refused;
    std::string target;  // <user environments>\<stem>.hdr
    std::string reason;  // why it is refused; may be empty
};

class EnvLibraryJob {
public:
    struct State {
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        std::string path;  // the file to import; empty for a folder pass
        std::atomic<int32_t> progress_done{0};
        std::atomic<int32_t> progress_total{0};
        EnvOutcome outcome;  // written before `done` is set
    };

    EnvLibraryJob() = default;
    EnvLibraryJob(const EnvLibraryJob&) = delete;
    EnvLibraryJob& operator=(const EnvLibraryJob&) = delete;
    ~EnvLibraryJob();

    // A folder pass (or, after start_import, the import); false while a job
    // is running or not yet taken, or when no worker could be had. The
    // decoders outlive every job.
    bool start(const ImageDecoderRegistry& decoders);
    bool start_import(const ImageDecoderRegistry& decoders, std::string path);
    // The finished job's outcome; an unfinished job is abandoned (empty
    // outcome). Either way the job is idle afterwards.
    EnvOutcome take();

    std::shared_ptr<State> state;
    bool importing = false;
    std::string import_path;
};

// Work items of the folder `folder`, in path order of their targets.
std::vector<EnvWork> list_environment_work(const std::filesystem::path& folder);
// Work items of the user's environments folder now; 0 without one.
uint32_t count_environment_work();
// What taking the file into the user's folder would do: refused ("only .hdr
// and .exr can join the gallery", "%APPDATA% could not be read, so there is
// nowhere to keep your maps", or empty for an empty path), present (a map of
// that stem is there) or importable.
EnvImportPlan plan_environment_import(const std::string& path);
// <folder of the map>\swatches\<stem>.png
std::wstring environment_preview_path(const std::wstring& map);

// The map (a plain file in the user's environments folder), its .exr twin
// and its preview, to the Recycle Bin; false for anything outside that
// folder, a reparse point or a failed operation.
bool remove_user_environment(const std::string& path);
// Creates the user's environments folder when needed and shows it.
bool open_user_environments_folder();

// The job's work, on the calling thread (the job runs them under its lock):
// the folder pass over the user's environments folder, and one import.
void prepare_user_environments(const ImageDecoderRegistry& decoders, EnvLibraryJob::State& state);
void import_environment(const ImageDecoderRegistry& decoders, const std::string& path, EnvLibraryJob::State& state);

}  // namespace tarnwick::dopus
