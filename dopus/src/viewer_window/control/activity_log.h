// The session's activity log: writes activity records to the session's ring.
// It keeps the ring it was started with; pushes go through the process-wide
// serialised push, since windows on several threads may share one ring.
#pragma once

#include <memory>

#include "tarnwick/platform/activity_ring.h"

namespace tarnwick::dopus {

class ActivityLog {
public:
    ActivityLog() = default;
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;
    ~ActivityLog() { stop(); }

    void start(std::shared_ptr<platform::ActivityRing> ring) { ring_ = std::move(ring); }
    void stop() { ring_.reset(); }
    bool started() const { return ring_ != nullptr; }
    // The entry's number in the ring, 0 when not started.
    uint64_t write(const platform::ActivityEntry& entry);

private:
    std::shared_ptr<platform::ActivityRing> ring_;
};

}  // namespace tarnwick::dopus
