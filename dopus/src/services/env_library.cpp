/*
 * Keeps the user's environment folder ready for the gallery: it converts .exr files to .hdr,
 * renders preview pictures, imports single maps and removes them. EnvLibraryJob starts detached
 * work that shares a State with its owner; the worker fills in the outcome under folder_lock and
 * then sets done, and take collects the result. An import goes through plan_environment_import,
 * while preparing the whole folder goes through list_environment_work. Both then use the same
 * conversion and preview steps. A job object runs one job at a time and can start another after
 * take.
 */
#include "tarnwick/viewer/env_library.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "services/user_content_files.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/base/wait_lock.h"
#include "tarnwick/export/library_pictures.h"
#include "tarnwick/image/codecs/radiance_writer.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/file_io.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t largest_map = uint64_t(2) << 30;  // exactly 2 GiB passes
const char* const no_user_folder = "%APPDATA% could not be read, so there is nowhere to keep your maps";

// One job at a time works on the folder, across every window of the process.
constinit WaitLock folder_lock;

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The file's size when it can be read and is at most 2 GiB.
bool size_within_limit(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A failed query also gives false, so callers stop before they try to read the file.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size <= largest_map;
}

void make_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
}

// Empty on success, else the failure text.
std::string convert_environment(const ImageDecoderRegistry& decoders, const EnvWork& item) {
    if (!size_within_limit(item.source)) return entry_failure_text(item.source, "too large to import");
    const FileBytes bytes = read_file_bytes(item.source.c_str(), whole_file);
    if (bytes.empty()) return entry_failure_text(item.source, "could not be read");
    DecodeOutcome decoded = decoders.decode_scaled(bytes.view(), 4096, 2048, nullptr, nullptr, DecodePurpose::background);
    if (!decoded.ok()) return entry_failure_text(item.source, std::string(decoded.error()));
    const std::vector<uint8_t> hdr = encode_radiance_hdr(decoded.value());
    make_folders(fs::path(item.target).parent_path());
    // Testing hdr first keeps an empty encoding from being written over the target.
    if (hdr.empty() || !write_file_atomic(item.target, hdr, true))
        return entry_failure_text(item.target, "could not be written");
    return {};
}

// Works from the finished .hdr on disk, so a conversion has to be complete before this runs.
// Failures after the map is read still name the map, not the picture.
std::string write_environment_preview(const ImageDecoderRegistry& decoders, const std::wstring& map) {
    if (!size_within_limit(map)) return entry_failure_text(map, "too large to preview");
    const FileBytes bytes = read_file_bytes(map.c_str(), whole_file);
    if (bytes.empty()) return entry_failure_text(map, "could not be read");
    Result<SwatchPixels> swatch = make_env_swatch(decoders, bytes.view(), 256, 128);
    if (!swatch.ok()) return entry_failure_text(map, std::string(swatch.error()));
    const std::vector<uint8_t> png =
        encode_png(swatch->pixels, int32_t(swatch->width), int32_t(swatch->height), png_alpha_straight);
    const std::wstring target = environment_preview_path(map);
    make_folders(fs::path(target).parent_path());
    if (png.empty() || !write_file_atomic(target, png, true))
        return entry_failure_text(map, "its preview could not be written");
    return {};
}

// A non-empty path selects the import, an empty one the pass over the whole folder.
void run_environment_job(const ImageDecoderRegistry& decoders, const std::shared_ptr<EnvLibraryJob::State>& state) {
    {
        std::lock_guard<WaitLock> hold(folder_lock);
        try {
            if (!state->path.empty()) import_environment(decoders, state->path, *state);
            else prepare_user_environments(decoders, *state);
        } catch (...) {
            // An exception wipes the counts gathered so far, so the owner sees a blank outcome,
            // and the job still reaches done.
            state->outcome = EnvOutcome{};
        }
    }
    // This store must come after the last write to outcome, because take reads outcome only once
    // it sees done. It also sits outside the lock's scope, so the folder is free by the time the
    // job reports itself finished.
    state->done.store(true);
}

// Every failure is counted and logged, but note keeps only the first text.
void fail(EnvOutcome& outcome, const std::string& text) {
    ++outcome.refused;
    TW_WARN("environments: {}", text);
    if (outcome.note.empty()) outcome.note = text;
}

}  // namespace

// Keeps the full stem, so "maps\hall_4k.hdr" maps to "maps\swatches\hall_4k.png", the same layout
// that swatch_path_for searches.
std::wstring environment_preview_path(const std::wstring& map) {
    const fs::path p(map);
    return (p.parent_path() / L"swatches" / (p.stem().wstring() + L".png")).wstring();
}

// Yields two sorts of item: an .exr with no .hdr beside it carries a source to convert, and an
// .hdr with no preview has an empty source. With "a.exr", "b.exr" and "b.hdr" and no previews, the
// result is a conversion to "a.hdr" and a preview for "b.hdr".
std::vector<EnvWork> list_environment_work(const fs::path& folder) {
    std::vector<fs::path> hdr, exr;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const std::wstring ext = lower_extension(it->path().wstring());
        if (ext == L".hdr") hdr.push_back(it->path());
        else if (ext == L".exr") exr.push_back(it->path());
    }
    std::vector<EnvWork> work;
    for (const fs::path& e : exr) {
        fs::path twin = e;
        twin.replace_extension(L".hdr");
        if (!regular_file(twin)) work.push_back({e.wstring(), twin.wstring(), true});
    }
    for (const fs::path& h : hdr)
        if (!regular_file(environment_preview_path(h.wstring()))) work.push_back({{}, h.wstring(), true});
    // Path order: fs::path compares component by component, code units as
    // numbers, so upper-case letters come before lower-case ones.
    std::stable_sort(work.begin(), work.end(),
                     [](const EnvWork& a, const EnvWork& b) { return fs::path(a.target) < fs::path(b.target); });
    return work;
}

// Uses the same listing as prepare_user_environments but takes no lock, so the number is a
// snapshot that a running job can change.
uint32_t count_environment_work() {
    const std::string folder = user_environments_dir();
    if (folder.empty()) return 0;
    return uint32_t(list_environment_work(fs::path(widen(folder))).size());
}

// Only decides and writes nothing. "D:\in\hall.exr" is aimed at "hall.hdr" in the user's folder,
// and if that name is already there the kind is present, so the existing map is kept. The source
// itself is not checked for existence here.
EnvImportPlan plan_environment_import(const std::string& path) {
    EnvImportPlan plan;
    if (path.empty()) return plan;
    const std::wstring wide = widen(path);
    const std::wstring ext = lower_extension(wide);
    if (ext != L".hdr" && ext != L".exr") {
        plan.reason = "only .hdr and .exr can join the gallery";
        return plan;
    }
    const std::string folder = user_environments_dir();
    if (folder.empty()) {
        plan.reason = no_user_folder;
        return plan;
    }
    const fs::path target = fs::path(widen(folder)) / (fs::path(wide).stem().wstring() + L".hdr");
    plan.target = narrow(target.wstring());
    plan.kind = regular_file(target) ? EnvImportKind::present : EnvImportKind::importable;
    return plan;
}

void prepare_user_environments(const ImageDecoderRegistry& decoders, EnvLibraryJob::State& state) {
    EnvOutcome& outcome = state.outcome;
    const std::string folder = user_environments_dir();
    if (folder.empty()) {
        outcome = EnvOutcome{};
        outcome.note = no_user_folder;
        return;
    }
    make_folders(fs::path(widen(folder)));
    const std::vector<EnvWork> work = list_environment_work(fs::path(widen(folder)));
    state.progress_total.store(int32_t(work.size()));
    state.progress_done.store(0);
    for (const EnvWork& item : work) {
        // Cancelling takes effect between items; one already begun runs to its end.
        if (state.cancel.load()) break;
        std::string failure;
        if (!item.source.empty()) {
            failure = convert_environment(decoders, item);
            if (failure.empty()) ++outcome.converted;
        }
        // A failed conversion leaves no map to draw from, so the preview is skipped. If the
        // conversion works but the preview fails, the same item adds one to converted and one to
        // refused.
        if (failure.empty() && item.preview) {
            failure = write_environment_preview(decoders, item.target);
            if (failure.empty()) ++outcome.previewed;
        }
        if (!failure.empty()) fail(outcome, failure);
        // Counts failed items too, so a run that is not cancelled ends with progress_done equal to
        // progress_total.
        state.progress_done.fetch_add(1);
    }
}

// When run by a job the plan is made under folder_lock, so no other job can add the target between
// the check and the write. A map already present skips conversion but still gets a missing
// preview.
void import_environment(const ImageDecoderRegistry& decoders, const std::string& path, EnvLibraryJob::State& state) {
    EnvOutcome& outcome = state.outcome;
    const EnvImportPlan plan = plan_environment_import(path);
    if (plan.kind == EnvImportKind::refused) {
        outcome.refused = 1;
        outcome.note = plan.reason;
        return;
    }
    if (state.cancel.load()) return;
    const std::wstring target = widen(plan.target);
    make_folders(fs::path(target).parent_path());
    if (plan.kind == EnvImportKind::importable) {
        const std::string failure = convert_environment(decoders, {widen(path), target, true});
        if (!failure.empty()) {
            fail(outcome, failure);
            return;
        }
        outcome.converted = 1;
    }
    if (!regular_file(environment_preview_path(target))) {
        // A failure here leaves the converted map in place, and list_environment_work will offer
        // its preview again later.
        const std::string failure = write_environment_preview(decoders, target);
        if (failure.empty()) outcome.previewed = 1;
        else fail(outcome, failure);
    }
}

bool remove_user_environment(const std::string& path) {
    const std::string user = user_environments_dir();
    if (user.empty() || path.empty()) return false;
    const std::wstring folder = widen(user), map = widen(path);
    // Only plain files of the user's own folder go, checked by their final
    // paths: a link or junction never takes the removal elsewhere.
    if (!in_user_environments_dir(path) || !is_plain_file_in(map, folder)) return false;
    std::vector<std::wstring> files = {map};
    fs::path twin(map);
    twin.replace_extension(L".exr");
    // The .exr twin has to go as well, or list_environment_work would find it without an .hdr and
    // the next preparation would bring the map back.
    if (is_plain_file_in(twin.wstring(), folder)) files.push_back(twin.wstring());
    const std::wstring preview = environment_preview_path(map);
    // A preview left behind would be taken as current for a later map of the same name, since only
    // its existence is tested.
    if (is_plain_file_in(preview, (fs::path(folder) / L"swatches").wstring())) files.push_back(preview);
    return recycle_files(files);
}

bool open_user_environments_folder() { return open_user_content_folder(user_environments_dir()); }

EnvLibraryJob::~EnvLibraryJob() {
    // Only asks the worker to stop and does not wait. The worker's own shared_ptr keeps State
    // alive until it finishes.
    if (state) state->cancel.store(true);
}

// The worker holds decoders by reference, so the registry must outlive the job, even one whose
// owner is gone. state is set only after the launch succeeds, so a failed start can be tried
// again.
bool EnvLibraryJob::start(const ImageDecoderRegistry& decoders) {
    if (state) return false;
    auto fresh = std::make_shared<State>();
    fresh->path = import_path;
    if (!run_detached([&decoders, fresh] { run_environment_job(decoders, fresh); })) return false;
    state = std::move(fresh);
    return true;
}

bool EnvLibraryJob::start_import(const ImageDecoderRegistry& decoders, std::string path) {
    if (state) return false;
    // Set before start, which copies import_path into the new State; a failed launch puts both
    // fields back.
    import_path = std::move(path);
    importing = true;
    if (start(decoders)) return true;
    importing = false;
    import_path.clear();
    return false;
}

// Taking an unfinished job abandons it: cancel is requested and a blank outcome returned, as the
// worker may still be writing the real one. A new job can start at once, but it waits on
// folder_lock until the old one lets go.
EnvOutcome EnvLibraryJob::take() {
    if (!state) return {};
    EnvOutcome outcome;
    if (state->done.load()) outcome = std::move(state->outcome);
    else state->cancel.store(true);
    state.reset();
    importing = false;
    import_path.clear();
    return outcome;
}

}  // namespace tarnwick::dopus
