// The store steps the viewer hands to its latest-wins writers, one per
// record type. The stores themselves are the Windows side's: each step
// reaches them through the calls it is given, so that the steps, like the
// writers, are portable and testable with stand-in stores.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/settings/settings_records.h"
#include "tarnwick/viewer_records/writers/writer_records.h"

namespace tarnwick::dopus {

// The lines logged at WARN when a writer's store call reports failure.
inline constexpr const char* rig_save_failure = "rig: the rig could not be saved";
inline constexpr const char* rig_remove_failure = "rig: the rig could not be removed";
inline constexpr const char* painted_save_failure = "rig: the painted weights could not be saved";
inline constexpr const char* painted_remove_failure = "rig: the painted weights could not be removed";
inline constexpr const char* draft_save_failure = "rig: the weight painting draft could not be saved";
inline constexpr const char* own_file_failure = "save: which file the model uses could not be kept";
inline constexpr const char* scene_memory_failure = "scene: this file's setup could not be kept";
inline constexpr const char* scene_record_failure = "scene: this model's arrangement could not be kept";

// A store call and its failure line (one of the above): the step of the
// rig, draft, own-file choice, scene record and scene memory writers.
// The file name of a record's model as it goes into a failure line: the
// last part of the path, escaped; never anything the record holds besides.
std::string failed_file_name(std::wstring_view model_path);

template <typename T>
struct StoreStep {
    std::function<bool(T&)> write;
    std::string failure;

    bool operator()(T& record) const { return write(record); }
    std::string failure_text() const { return failure; }
    // The failure line and, for a record of a model, its file name:
    // "rig: the rig could not be saved (walker.glb)".
    std::string failure_text(const T& record) const {
        if constexpr (requires { record.model_path; }) {
            const std::string name = failed_file_name(record.model_path);
            if (!name.empty()) return failure + " (" + name + ")";
        }
        return failure;
    }
};

// --- Animation ---

struct AnimStoreCalls {
    // The animation's text form.
    std::function<std::string(const AnimAsset&)> write_timeline;
    // Posts VWM_ANIM_SAVED (no payload) to the window.
    std::function<void(void* window)> post_saved;
    // Writes the model's side animation file; true when written.
    std::function<bool(const std::wstring& model_path, const AnimAsset&)> save;
};

// Keeps the hash of the animation's text in the window's saved-animation
// cell and tells the window before the file is written, so that its card
// shows the change at once; a failed write is only logged
// ("anim: the animation could not be saved").
struct AnimStoreStep {
    std::shared_ptr<const AnimStoreCalls> calls;
    std::shared_ptr<std::atomic<uint64_t>> saved_anim_hash;
    void* window = nullptr;

    bool operator()(AnimRecord& record) const;
    std::string failure_text() const { return "anim: the animation could not be saved"; }
};

// --- Camera bookmarks ---

struct BookmarkStoreCalls {
    // Writes the slots under a model path or a content key; true when done.
    std::function<bool(const std::wstring& path_or_key, const BookmarkSlots&)> save;
};

// Writes the slots under the model's path (the one write whose failure is
// reported) and then under its content key, when it has one. With
// `content_key_only` (the copy made when a file's bookmarks were found only
// under its path) it writes the content key alone and reports nothing.
struct BookmarkStoreStep {
    std::shared_ptr<const BookmarkStoreCalls> calls;
    int32_t slot = 0;
    bool content_key_only = false;

    bool operator()(BookmarksJob& job) const;
    // "bookmarks: bookmark {slot + 1} could not be saved and will not survive
    // this session".
    std::string failure_text() const;
};

// --- Viewer settings ---

struct SettingsStoreCalls {
    // save_viewer_settings_serialised: true when viewer.ini was written.
    std::function<bool(const ViewerSettings& after, const ViewerSettings& before)> save;
    // begin_settings_change and end_settings_change of the store.
    std::function<PendingSettingsChange*(const ViewerSettings& after, const ViewerSettings& before)> begin_change;
    std::function<void(PendingSettingsChange* change, bool saved)> end_change;
    // Posts VWM_SETTINGS_WRITTEN with the settings to write again; on
    // success the window owns them (release the pointer), else the step
    // frees them.
    std::function<bool(void* window, std::unique_ptr<ViewerSettings>& previous)> post_failed;
};

// Failed viewer.ini writes in a row, shared by the settings step and the
// window that retries.
struct SettingsWriteHealth {
    std::atomic<uint32_t> failures{0};
};

// Writes the change from `previous` to `settings` and ends its pending
// change; on failure hands the previous settings back to the window, which
// writes again later. An older job still waiting merges into the newer one
// (the newer keeps the older's `previous`, so the older job's change still
// reaches viewer.ini) and its pending change is ended.
struct SettingsStoreStep {
    std::shared_ptr<const SettingsStoreCalls> calls;
    std::shared_ptr<SettingsWriteHealth> health;

    void operator()(SettingsJob& job) const;
    void merge(SettingsJob& newer, SettingsJob& older) const;
};

// How long the window waits before writing viewer.ini again after
// `failures` failed writes in a row: 400 ms, doubling with each failure, at
// most 60 s, so that a store that stays unwritable is not hammered.
uint32_t settings_retry_delay_ms(uint32_t failures);
// The window's note for a failed write: logs "settings: viewer.ini could not
// be written; trying again in {} s" at WARN and returns the delay in ms.
uint32_t note_settings_retry(const SettingsWriteHealth& health);

}  // namespace tarnwick::dopus
