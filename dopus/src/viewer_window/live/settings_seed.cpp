#include "viewer_window/live/settings_seed.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/settings/settings_records.h"
#include "viewer_window/state/user_files_switch.h"

namespace tarnwick::dopus {

namespace {

// How long the exit waits for a read whose thread has not yet said which it
// is (it may never run: when the viewer lives in a host's library, the
// process's exit ends the other threads before the statics go).
constexpr DWORD kUnstartedReadWaitMs = 5000;

// The one read in flight and what waits for it. Never destroyed: the
// reading job may touch it until its last step.
class SeedRead {
public:
    SeedRead() : idle_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
    SeedRead(const SeedRead&) = delete;
    SeedRead& operator=(const SeedRead&) = delete;

    // Adds a waiter; true when no read runs, and the caller starts one.
    bool wait_for_read(SettingsReadThen then) {
        std::lock_guard<std::mutex> hold(lock_);
        waiting_.push_back(std::move(then));
        if (reading_) return false;
        reading_ = true;
        if (idle_) ResetEvent(idle_);
        return true;
    }

    // On the reading thread: noted, so that the exit stops waiting for a
    // thread the process ended.
    void note_reader() {
        HANDLE self = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE,
                             FALSE, 0))
            self = nullptr;
        std::lock_guard<std::mutex> hold(lock_);
        if (reader_) CloseHandle(reader_);
        reader_ = self;
    }

    // Hands the read's settings to every waiter, also to those that joined
    // while the first ones were told; then the read is over.
    void finish(const ViewerSettings& settings) {
        for (;;) {
            std::vector<SettingsReadThen> told;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (waiting_.empty()) {
                    reading_ = false;
                    if (reader_) CloseHandle(reader_);
                    reader_ = nullptr;
                    if (idle_) SetEvent(idle_);
                    return;
                }
                told.swap(waiting_);
            }
            for (SettingsReadThen& then : told) {
                try {
                    then(settings);
                } catch (...) {
                }
            }
        }
    }

    // Returns once no read runs, or its thread is gone, or (a read whose
    // thread never ran) after kUnstartedReadWaitMs.
    void join() {
        if (!idle_) return;
        const ULONGLONG began = GetTickCount64();
        for (;;) {
            if (WaitForSingleObject(idle_, 0) == WAIT_OBJECT_0) return;
            HANDLE reader = nullptr;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (reader_ && !DuplicateHandle(GetCurrentProcess(), reader_, GetCurrentProcess(), &reader,
                                                SYNCHRONIZE, FALSE, 0))
                    reader = nullptr;
            }
            if (reader) {
                const HANDLE both[2] = {idle_, reader};
                const DWORD woke = WaitForMultipleObjects(2, both, FALSE, INFINITE);
                CloseHandle(reader);
                if (woke == WAIT_OBJECT_0 + 1) return;  // ended with the process: nothing runs any more
                continue;
            }
            if (GetTickCount64() - began >= kUnstartedReadWaitMs) return;
            WaitForSingleObject(idle_, 20);
        }
    }

    // Off the UI thread: the named environment is looked up in the
    // library's folders.
    static void post_seed(HWND window, const ViewerSettings& settings) {
        std::unique_ptr<SettingsSeed> seed;
        try {
            seed = std::make_unique<SettingsSeed>();
            seed->settings = settings;
        } catch (...) {
            return;  // nothing can be told; the window stays unready
        }
        try {
            seed->environment_position = environment_position_of(settings.env_name, environment_names());
        } catch (...) {
            seed->environment_position = 0;  // the stored number stands
        }
        post_record(window, VWM_SETTINGS_SEED, std::move(seed));
    }

private:
    std::mutex lock_;
    std::vector<SettingsReadThen> waiting_;
    bool reading_ = false;
    HANDLE idle_ = nullptr;    // set while no read runs
    HANDLE reader_ = nullptr;  // the reading thread, once it runs
};

SeedRead& seed_read() {
    static SeedRead* read = new SeedRead;
    return *read;
}

// Joins the read when the statics go. Made after the settings store, so it
// goes before the store does.
struct JoinAtExit {
    ~JoinAtExit() { seed_read().join(); }
};

void join_at_exit() {
    static const bool store_made = [] {
        (void)viewer_ini_path();
        return true;
    }();
    (void)store_made;
    static JoinAtExit joiner;
}

ViewerSettings read_or_defaults() {
    if (settings_not_read()) return ViewerSettings{};
    try {
        return read_viewer_settings();
    } catch (...) {
        return ViewerSettings{};  // the window still becomes ready, with the defaults
    }
}

}  // namespace

int32_t environment_position_of(const std::string& name, const std::vector<std::string>& names) {
    if (name.empty()) return 0;
    for (size_t i = 0; i < names.size() && i < size_t(INT32_MAX); ++i)
        if (names[i] == name) return int32_t(i + 1);
    return 0;
}

void after_settings_read(SettingsReadThen then) {
    SeedRead* reader = nullptr;
    try {
        join_at_exit();
        SeedRead& read = seed_read();
        if (!read.wait_for_read(std::move(then))) return;
        reader = &read;
        if (run_detached([&read] {
                read.note_reader();
                read.finish(read_or_defaults());
            }))
            return;
    } catch (...) {
        if (!reader) {
            try {
                if (then) then(ViewerSettings{});
            } catch (...) {
            }
            return;
        }
    }
    // No job could be had: the read runs here.
    reader->finish(read_or_defaults());
}

void start_settings_seed(HWND window) {
    try {
        // The settings are not to be read: the window starts from the
        // defaults, not from what an earlier window read.
        if (settings_not_read()) {
            if (!run_detached([window] { SeedRead::post_seed(window, ViewerSettings{}); }))
                SeedRead::post_seed(window, ViewerSettings{});
            return;
        }
        ViewerSettings published;
        if (peek_viewer_settings(published)) {
            // The environment's name is looked up on a job; without one, here.
            if (!run_detached([window, published] { SeedRead::post_seed(window, published); }))
                SeedRead::post_seed(window, published);
            return;
        }
        after_settings_read([window](const ViewerSettings& settings) { SeedRead::post_seed(window, settings); });
    } catch (...) {
        SeedRead::post_seed(window, ViewerSettings{});
    }
}

void join_settings_seed() { seed_read().join(); }

}  // namespace tarnwick::dopus
