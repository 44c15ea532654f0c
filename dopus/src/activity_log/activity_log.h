// The session log: copies a serving viewer's activity entries, as they
// arrive in its ring, into a text file, one file per start of the log (named
// by the local time, in TARNWICK_ACTIVITY_DIR or the export folder's
// Activity folder). One background thread per running log; the ring is only
// read. WARN text: "activity: the session log could not be opened".
#pragma once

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

}  // namespace tarnwick::dopus
