#include "viewer_window/open/settings_seed.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/detached_work.h"
#include "stores/settings_changes.h"
#include "viewer_records/settings/settings_records.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/messages.h"
#include "viewer_window/open/printer_files.h"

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

    // `printers` 0: none; 1: the printer files read here (only off the UI
    // thread), and kept for the windows made later; 2: the list kept by
    // the last read.
    static void post_seed(HWND window, const ViewerSettings& settings, int printers) {
        std::unique_ptr<SettingsSeed> seed;
        try {
            seed = std::make_unique<SettingsSeed>();
            seed->settings = settings;
            if (printers == 1) {
                std::vector<std::shared_ptr<const PrinterVolume>> list;
                for (PrinterVolume& p : read_printers()) list.push_back(std::make_shared<const PrinterVolume>(std::move(p)));
                std::lock_guard<std::mutex> hold(printers_lock());
                kept_printers() = list;
                printers_kept() = true;
                seed->printers = std::move(list);
            } else if (printers == 2) {
                std::lock_guard<std::mutex> hold(printers_lock());
                seed->printers = kept_printers();
            }
        } catch (...) {
            if (!seed) return;  // nothing can be told; the window stays unready
            seed->printers.clear();  // the window starts without printers
        }
        post_record(window, VWM_SETTINGS_SEED, std::move(seed));
    }

    // True once a read kept its printer list.
    static bool have_printers() {
        std::lock_guard<std::mutex> hold(printers_lock());
        return printers_kept();
    }

private:
    // The printer list of the last read, shared by the seeds of windows made
    // while the settings are published. Never destroyed, like the read.
    static std::mutex& printers_lock() {
        static std::mutex* lock = new std::mutex;
        return *lock;
    }
    static std::vector<std::shared_ptr<const PrinterVolume>>& kept_printers() {
        static auto* list = new std::vector<std::shared_ptr<const PrinterVolume>>;
        return *list;
    }
    static bool& printers_kept() {
        static bool kept = false;
        return kept;
    }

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
    try {
        return read_viewer_settings();
    } catch (...) {
        return ViewerSettings{};  // the window still becomes ready, with the defaults
    }
}

}  // namespace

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
        ViewerSettings published;
        if (peek_viewer_settings(published)) {
            // The settings are at hand, and so are the printers once a read
            // kept them; else the printer files are read off the UI thread.
            if (SeedRead::have_printers()) {
                SeedRead::post_seed(window, published, 2);
            } else if (!run_detached([window, published] { SeedRead::post_seed(window, published, 1); })) {
                SeedRead::post_seed(window, published, 0);
            }
            return;
        }
        // The printer files are read on a job of their own, which the
        // process's exit does not wait for: a read that runs into the
        // exit's teardown would otherwise hold the exit (its statics made
        // while the exit holds their lock).
        after_settings_read([window](const ViewerSettings& settings) {
            if (!run_detached([window, settings] { SeedRead::post_seed(window, settings, 1); }))
                SeedRead::post_seed(window, settings, 0);
        });
    } catch (...) {
        SeedRead::post_seed(window, ViewerSettings{}, 0);
    }
}

void join_settings_seed() { seed_read().join(); }

}  // namespace tarnwick::dopus
