// Counting of instance placements while an importer flattens a hierarchy
// that may reference the same part many times (COLLADA instance_node, 3MF
// components, AMF constellations, VRML USE and Inline). A depth limit alone
// lets a fan-out of ten per level run for ever on tiny or empty parts, so
// every placement is counted, and the cancel callback is polled at each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/base/cancel.h"

namespace tarnwick {

// More placements than any real model makes; each one costs a walk step
// even when it adds no geometry.
inline constexpr uint64_t kMaxModelPlacements = 1u << 20;

class PlacementCounter {
public:
    PlacementCounter(std::string_view importer, CancelCheck cancel, void* user)
        : importer_(importer), cancel_(cancel), user_(user) {}

    // Empty while the walk may go on; otherwise "<importer>: cancelled" or
    // "<importer>: the model places more than 1048576 instances, nested too
    // deeply to be flattened".
    std::string place() {
        if (cancel_ && cancel_(user_)) return std::string(importer_) + ": cancelled";
        if (++count_ > kMaxModelPlacements)
            return std::string(importer_) + ": the model places more than " + std::to_string(kMaxModelPlacements) +
                   " instances, nested too deeply to be flattened";
        return {};
    }
    uint64_t count() const { return count_; }

private:
    std::string_view importer_;
    CancelCheck cancel_;
    void* user_;
    uint64_t count_ = 0;
};

}  // namespace tarnwick
