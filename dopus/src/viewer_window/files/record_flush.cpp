/*
 * Decides which of a window's settings and scene arrangement must reach the disk, and hands them
 * to background writers. For settings, the shown values are compared with the stored copy, a
 * difference marks a write as pending, and the pending write is later posted as a job. For the
 * scene, a snapshot is built first and posted only when it differs from the text posted last. A
 * flush does both at once. At close, writers that still hold unwritten records are kept alive
 * beyond the window, and the process can then wait for them with a time limit.
 */
#include "tarnwick/viewer/record_flush.h"

#include <memory>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer/viewer_ini.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/settings_destinations.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {
namespace {

// Either kind of slash ends the folder: "models/a.glb" gives "models", and a bare file name gives
// an empty folder.
std::wstring folder_of(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

StoreStep<SceneRecordJob> scene_record_step() {
    return {[](SceneRecordJob& job) { return save_scene_record_for(job.model_path, job.text); },
            scene_record_failure};
}

// The table is built at the first call and shared by later writes. Its functions capture nothing,
// so it can outlast the window that asked for it.
std::shared_ptr<const SettingsStoreCalls> settings_calls() {
    static const auto calls = [] {
        auto c = std::make_shared<SettingsStoreCalls>();
        c->save = [](const ViewerSettings& after, const ViewerSettings& before) {
            if (!save_viewer_settings_serialised(after, before)) return false;
            // The host is told only after the save succeeded.
            ui::current_host()->host_changed();
            return true;
        };
        c->begin_change = [](const ViewerSettings& after, const ViewerSettings& before) {
            return begin_settings_change(after, before);
        };
        c->end_change = [](PendingSettingsChange* change, bool saved) { end_settings_change(change, saved); };
        c->post_failed = [](void* window, std::unique_ptr<ViewerSettings>& previous) {
            std::unique_ptr<ViewerSettings> undelivered =
                try_post_record(static_cast<HWND>(window), VWM_SETTINGS_WRITTEN, std::move(previous), RecordRetry{});
            if (!undelivered) return true;
            // Ownership goes back to the caller through the reference, so the previous settings
            // are not lost when the post fails.
            previous = std::move(undelivered);
            return false;
        };
        return std::shared_ptr<const SettingsStoreCalls>(std::move(c));
    }();
    return calls;
}

}  // namespace

std::string arrangement_record_text(const ViewerState& s) {
    // A model shown alone, unmoved, is no arrangement: reopened, it would be
    // composed into a scene of itself.
    if (s.objects.empty() || !scene_holds_work(s)) return {};
    return scene_file_text(window_scene_state(s), folder_of(s.file_path), SceneExtras{});
}

SceneRecordSave scene_record_save(const ViewerState& s) {
    SceneRecordSave save;
    // Returned with `keep` false, which makes save_scene_record_now leave the stored record alone.
    // An empty text with `keep` true is different: it can be posted.
    if (!may_keep_file_records(s)) return save;
    save.keep = true;
    save.model_path = s.file_path;
    save.text = arrangement_record_text(s);
    // A scene the writer refuses (too many lines) keeps what was kept; one
    // that holds no work any more removes the record.
    save.refused = save.text.empty() && !s.objects.empty() && scene_holds_work(s);
    return save;
}

bool save_scene_record_now(FileRecords& r, LatestWriterMap<SceneRecordJob>& writers, SceneRecordSave save) {
    if (!save.keep) return false;
    // The last posted text belongs to one model, so it is forgotten when the path changes.
    // Otherwise two models with the same text would count as already saved.
    if (path_key(r.scene_record_path) != path_key(save.model_path)) {
        r.scene_record_path = save.model_path;
        r.scene_record_written.clear();
    }
    if (save.refused) return false;
    if (save.text == r.scene_record_written) return false;
    // Noted at posting rather than once on disk, so a second flush of the same scene posts
    // nothing. It must come before the text is moved into the job below.
    r.scene_record_written = save.text;
    SceneRecordJob job;
    job.model_path = save.model_path;
    job.text = std::move(save.text);
    post_latest_counted(latest_writer_for(writers, save.model_path), std::move(job), scene_record_step());
    return true;
}

SettingsWrites settings_writes(ViewerState& s) {
    return {s.settings, s.settings_handed, s.settings_write_pending, s.unsaved_settings, s.settings_writer};
}

void write_settings(const ViewerState& s, SettingsWrites w, HWND window) {
    if (user_files_disabled()) return;
    // Before the seed is adopted the window holds defaults, not the user's
    // settings: the write waits for the adoption.
    if (!s.opening.ready) {
        w.write_pending = true;
        return;
    }
    w.settings = current_viewer_settings(s);
    if (!w.writer) w.writer = std::make_shared<LatestWriter<SettingsJob>>();
    SettingsJob job;
    job.settings = w.settings;
    // Copied before `handed` moves on to the new settings below. The job needs the pair before and
    // after; in the reverse order both would be equal and no change would show.
    job.previous = w.handed;
    job.window = window;
    job.pending_change = begin_settings_change(job.settings, job.previous);
    w.handed = w.settings;
    post_latest_counted(w.writer, std::move(job), SettingsStoreStep{settings_calls(), s.file_records.settings_health});
}

// An empty result counts as no change in take_settings_change, which keeps such temporary values
// out of the stored settings.
std::optional<ViewerSettings> shown_viewer_settings(const ViewerState& s) {
    // Before the adoption the window shows the built-in defaults; during a
    // shot run the panel shows the shot's setup, not the user's.
    if (!s.opening.ready || s.shot_run_active) return std::nullopt;
    return current_viewer_settings(s);
}

bool take_settings_change(ViewerSettings& settings, bool& write_pending, std::optional<ViewerSettings> now) {
    if (!now) return false;
    // Compared in written form, so a difference that would not show in the settings text causes no
    // write.
    if (write_viewer_settings_text(*now) == write_viewer_settings_text(settings)) return false;
    settings = std::move(*now);
    write_pending = true;
    return true;
}

void note_settings_change(ViewerSettings& settings, bool& write_pending, std::optional<ViewerSettings> now,
                          HWND window) {
    if (take_settings_change(settings, write_pending, std::move(now))) mark_settings_dirty(write_pending, window);
}

bool write_pending_settings(const ViewerState& s, SettingsWrites w, HWND window) {
    if (!w.write_pending || !s.opening.ready) return false;
    w.write_pending = false;
    // Settings held in `unsaved` become the base of the next job again. With A held there, B
    // handed over last and C shown now, C is written against A, so the step from A to B is part of
    // the difference too.
    if (std::unique_ptr<ViewerSettings> previous = std::move(w.unsaved)) w.handed = *previous;
    write_settings(s, w, window);
    return true;
}

void flush_file_records(ViewerState& s, HWND window) {
    // A pending write is made right here, so the retry timer has nothing left to do.
    KillTimer(window, kSettingsRetryTimer);
    write_pending_settings(s, settings_writes(s), window);
    save_scene_record_now(s.file_records, s.scene_record_writers, scene_record_save(s));
    save_scene_memory_now(scene_memory_save(s), s.file_records, s.scene_record_writers, s.scene_memory_written,
                          s.scene_memory_writers);
}

size_t keep_records_past_close(const ViewerState& s) {
    size_t kept = 0;
    kept += keep_unwritten_records(s.anim_record_writers);
    kept += keep_unwritten_records(s.rig_record_writers);
    kept += keep_unwritten_records(s.scene_record_writers);
    kept += keep_unwritten_records(s.scene_memory_writers);
    kept += keep_unwritten_records(s.bookmark_writers);
    kept += keep_unwritten_records(s.place_writers);
    for (const auto& writers : s.rig_choice_writers) kept += keep_unwritten_records(writers);
    kept += keep_unwritten_records(s.model_rig_writers);
    kept += keep_unwritten_records(s.paint_draft_writers);
    // A single writer rather than a map of them, and null until the first settings write. It is
    // kept only while a job still waits in `pending`.
    if (s.settings_writer && s.settings_writer->pending.load() != nullptr) {
        keep_until_written(s.settings_writer);
        ++kept;
    }
    if (kept > 0) TW_INFO("viewer close: {} record writer(s) kept until their records are written", kept);
    return kept;
}

bool finish_record_writes(uint32_t timeout_ms) {
    // The writers' workers are jobs the process's exit would cut short;
    // with no window left nothing waits on this thread. Writers whose
    // worker could not start are started again meanwhile.
    return finish_pending_writes(timeout_ms);
}

}  // namespace tarnwick::dopus
