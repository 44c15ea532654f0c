// The entry of frame recording: binds a read request to the process's render
// target, sizes a render context, keeps or restarts the sample accumulation,
// places the geometry, uploads the scene, draws the frame and collects the
// small reports the done frame carries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/frame/cancel_check.h"
#include "frame_data/frame_lights.h"
#include "frame_data/shadow_atlas_layout.h"
#include "gpu/device.h"
#include "gpu/vk_error.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// 60 bytes: the pick result of the context's pick slot.
struct Pick_Report {
    uint32_t kind = 0;
    uint32_t id = 0;
    uint32_t word2 = 0;
    uint8_t data[48] = {};
};
static_assert(sizeof(Pick_Report) == 60);

// 40 bytes: which rig lights are on, and their directions.
struct Rig_Report {
    uint32_t flags = 0;
    float directions[9] = {};
};
static_assert(sizeof(Rig_Report) == 40);

using Shadow_Owners = std::array<uint16_t, 17>;

// Every output is optional: an empty span or a null pointer is not written.
struct Place_Outputs {
    std::span<float> picture_floats;   // RGBA32F, width x height x 4
    std::span<uint8_t> picture_bgra;   // BGRA8, width x height x 4
    int32_t* supersample = nullptr;
    uint32_t* fallback_flags = nullptr;
    Shadow_Owners* shadow_owners = nullptr;
    Pick_Report* pick = nullptr;
    std::span<uint32_t> preview;       // landscape preview pixels
    int32_t* preview_side = nullptr;
    Rig_Report* rig = nullptr;
    // Set when the frame was a settle preview (settle_preview_frame): the
    // host is to ask the same view again for the still.
    bool* settle_preview = nullptr;
    // The frame's timing: milliseconds of CPU per stage ("target", "scene",
    // "environment", "draw") and, when the device times its contexts
    // (TARNWICK_TRACE_RENDERS), of the command stream's regions by label.
    std::string* timing = nullptr;
};

// None on success, else the first failing step's error; the context is
// always released and the fallback flags always reported. The frame stops
// early, with the samples drawn so far, when `cancel` says so.
Vk_Error place_request(const Device& device, Request_View& request, const Place_Outputs& outputs,
                       const Cancel_Check& cancel = {});

// The frame's shadow owners: slot 0 the key light's index in the light list
// when it is lit and its shadow is on, slots 1-16 the lights holding the
// shadow atlas's entries; 0xFFFF where there is none.
Shadow_Owners shadow_owners_report(const Frame_Light_List& lights, const Shadow_Face_Table& atlas);

// Which of the rig's key, fill and rim lights are lit (bit 0 always, bits
// 1-3) and the directions towards them; all zero when the rig comes from
// the request's own records (flags bit 19) or the list holds no rig.
Rig_Report rig_report(const Frame_Light_List& lights, const Request_View& request);

// Frees the placed state (render target, contexts, caches); safe when
// nothing was placed.
void placed_destroy();

}  // namespace tarnwick::render
