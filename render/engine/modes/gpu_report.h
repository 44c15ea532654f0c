// The GPU report of --gpu-info: the device layer's verdict with the
// overrides applied, as aligned text or JSON, with an advice sentence.
#pragma once

#include <string>

#include "engine/modes/cli.h"
#include "gpu/device.h"

namespace tarnwick::render {

std::string tier_report_advice_detected(const Tier_Report& report);
std::string tier_report_advice(const Tier_Report& report);
std::string json_escape(std::string_view text);
// The text form; `vram_override` is the process-wide override (0 = none).
std::string tier_report_text(const Tier_Report& report, uint64_t vram_override);
std::string tier_report_json(const Tier_Report& report);

// Brings a device up with the verification clear and the options record,
// copies the report out, tears the device down and applies the overrides.
Tier_Report detected_tier_report(const Capability_Overrides& overrides, const Helper_Options& options);

// Why a device could not be made, for the one-shot modes: writes "no device:
// <error> - <reason of the detected report>" to `io.err` and returns the
// failure exit code.
int explain_no_device(Vk_Error error, const Capability_Overrides& overrides, const Helper_Options& options,
                      const Helper_Io& io);

// The --gpu-info mode: exit 0, or 2 when a forced tier is refused.
int gpu_info(const Capability_Overrides& overrides, const Helper_Options& options, bool json, const Helper_Io& io);

}  // namespace tarnwick::render
