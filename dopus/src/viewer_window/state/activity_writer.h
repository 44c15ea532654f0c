// The session's activity writer: writes activity records to the session's
// ring (the session log, activity_log/, copies them into a file). It keeps
// the ring it was started with; pushes go through the process-wide
// serialised push, since windows on several threads may share one ring.
#pragma once

#include <memory>

#include "tarnwick/platform/activity_ring.h"

namespace tarnwick::dopus {

class ActivityWriter {
public:
    ActivityWriter() = default;
    ActivityWriter(const ActivityWriter&) = delete;
    ActivityWriter& operator=(const ActivityWriter&) = delete;
    ~ActivityWriter() { stop(); }

    void start(std::shared_ptr<platform::ActivityRing> ring) { ring_ = std::move(ring); }
    void stop() { ring_.reset(); }
    bool started() const { return ring_ != nullptr; }
    // The entry's number in the ring, 0 when not started.
    uint64_t write(const platform::ActivityEntry& entry);

private:
    std::shared_ptr<platform::ActivityRing> ring_;
};

}  // namespace tarnwick::dopus
