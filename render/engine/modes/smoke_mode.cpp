// --smoke: a 4x4 clear on the device, read back and written as a PNG.
#include <fmt/format.h>

#include "engine/modes/gpu_report.h"
#include "engine/modes/modes.h"
#include "gpu/force.h"
#include "gpu/smoke.h"
#include "tarnwick/render/engine/modes/png_out.h"

namespace tarnwick::render {

int smoke_mode(const std::string& png_path, const Capability_Overrides& overrides, const Helper_Options& helper,
               const Helper_Io& io) {
    Device device;
    if (const Vk_Error created = create_device_forced(overrides, helper, device); created != Vk_Error::None) {
        return explain_no_device(created, overrides, helper, io);
    }
    std::vector<uint8_t> pixels;
    const Vk_Error smoked = smoke_render(device, pixels);
    // The device is released on the failure paths too, so that a leak check
    // of the process sees nothing left behind.
    if (smoked != Vk_Error::None) {
        io.err(fmt::format("smoke failed: {}\n", vk_error_name(smoked)));
        destroy_device(device);
        return Exit_Failure;
    }
    if (!write_png_bgra8(png_path, pixels, 4, 4)) {
        io.err(fmt::format("could not write {}\n", png_path));
        destroy_device(device);
        return Exit_Failure;
    }
    const std::string tier = tier_name(device.report.tier);
    destroy_device(device);
    io.out(fmt::format("wrote {} ({}x{}, tier {})\n", png_path, 4, 4, tier));
    return Exit_Ok;
}

}  // namespace tarnwick::render
