#include "engine/main/device_check.h"

#include "gpu/force.h"

namespace tarnwick::render {

void device_check_at_start(const Helper_Options& options) {
    for (int round = 0; round < 3; ++round) {
        Device device;
        // A refused or failed bring-up has already torn its device down.
        if (create_device_forced(overrides_from_options(options), options, device) == Vk_Error::None)
            destroy_device(device);
    }
}

}  // namespace tarnwick::render
