// The activity of a serving viewer: the session log that copies its entries,
// as they arrive in its ring, into a file, and the activity window that shows
// the ring live.
//
// The session log writes one file per start of the log (named by the local
// time, in TARNWICK_ACTIVITY_DIR or the export folder's Activity folder), from
// one background thread per running log; the ring is only read. WARN text:
// "activity: the session log could not be opened".
//
// The activity window shows the ring of a serving viewer named by its control
// pipe, from this or another process; at most one per process. INFO
// "activity: watching {}", WARN "activity: the window could not be created
// (error {})".
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/platform/activity_ring.h"

namespace tarnwick::dopus {

class ActivityLog {
public:
    struct Shared {
        std::shared_ptr<platform::ActivityRing> ring;
        std::atomic<bool> stop{false};
    };

    ActivityLog() = default;
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;
    ~ActivityLog() { stop(); }

    // False (the ring released) when already running, the ring is empty or
    // no thread could be had.
    bool start(std::shared_ptr<platform::ActivityRing> ring);
    // Entries pushed before the call are still written; the thread ends on
    // its own within about 250 ms.
    void stop();
    bool started() const { return shared_ != nullptr; }

private:
    std::shared_ptr<Shared> shared_;
};

// The candidate file of attempt 1..16; empty when no folder is available.
std::wstring session_log_path(int32_t attempt);
// The bytes one entry adds to the file: a header line, then each non-empty
// command line indented by six spaces. Control bytes in the phrase and the
// command lines are written as \xNN, so no text of a client can make a line
// of its own.
std::string format_log_entry(const platform::ActivityEntry& entry);
// Local date and time: "%04u-%02u-%02u %02u-%02u-%02u" for a file name,
// else "%04u-%02u-%02u %02u:%02u:%02u".
std::string format_local_time(uint64_t utc_ms, bool file_name);
uint64_t unix_time_ms();

inline constexpr wchar_t kActivityWindowClass[] = L"TarnwickActivityWindow";

// The window of the control pipe `pipe_name` (UTF-8), owned by `owner` (may
// be null); an open window is brought forward (with `shown`) and returned.
// Null when the window could not be created.
HWND open_activity_window(HWND owner, const std::string& pipe_name, bool shown);
void close_activity_window();

// --- for the tests ---
// Reads what the ring holds past the entries already shown; true when the
// list changed (the window's timer does the same every 100 ms).
bool poll_activity_window();
// The number of entries the open window holds (0 when none is open).
size_t activity_window_entry_count();

}  // namespace tarnwick::dopus
