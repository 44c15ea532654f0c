// Which passes the ambient-occlusion chain records for a frame, and with
// what: the screen-space estimate or the traced pass (which also gives the
// traced key shadow and specular occlusion, and optionally indirect
// light), the a-trous blurs of the occlusion, the indirect light's blur and
// upsample, and the occlusion's upsample when the slot runs at a reduced
// size. The route is worked out here, apart from any GPU, so that every
// combination is checked where no device traces rays.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/request_reader.h"

namespace tarnwick::render {

// The two traced key-light switches the frame constants and the chain
// read. Both are off unless the key light is shadowed and the traced
// resources are ready.
struct Traced_Key_Effects {
    bool key_shadow = false;           // bit 1 of raster_effects clear
    bool specular_occlusion = false;   // see traced_key_effects
};
// Whether occlusion would run on world geometry: not splats without
// triangles, ao_intensity > 0, ao_samples not 0 and a world radius above 0.
bool occlusion_on_world_geometry(const Request_View& request);
Traced_Key_Effects traced_key_effects(const Request_View& request, bool key_shadowed, bool traced_ready);

// The a-trous pass count from TARNWICK_AO_ATROUS: an integer clamped to
// 1-3 (below 2 gives 1); 3 when unset or not an integer.
uint32_t ao_atrous_passes(std::optional<std::string_view> value);

// The images of the slot a pass reads or writes.
enum class Ao_Image : uint8_t {
    None,
    Raw,          // raw occlusion
    Blurred,      // blurred occlusion
    Indirect_A,
    Indirect_B,
    Indirect_C,
    Indirect_D,
    Upsampled,    // the occlusion at full size, for a reduced slot
};

enum class Ao_Program : uint8_t {
    Estimate,          // ao.frag
    Traced,            // rtao.frag, its result alone
    Traced_Combining,  // rtao.frag over the estimate, which it keeps
    Traced_Indirect,   // rtao.frag with indirect light as second output
    Blur,              // aobilat.frag
    Indirect_Blur,     // gibilat.frag
    Upsample,          // ssao_upsample.frag
};

// Which of the slot's sizes offset 80 carries for a pass.
enum class Ao_Size : uint8_t { Occlusion, Indirect };

struct Ao_Step {
    Ao_Program program = Ao_Program::Estimate;
    uint32_t region = 0;  // GPU timing region
    uint32_t set = 0;     // descriptor set 0-5
    Ao_Image target = Ao_Image::None;
    Ao_Image second = Ao_Image::None;
    bool keep = false;    // the target's contents are loaded, not discarded
    Ao_Size size = Ao_Size::Occlusion;
    float radius = 0.0f;     // offset 96: R, or the blur's step
    float intensity = 0.0f;  // offset 100: ao_intensity, or 4 / R in the upsamples (0 when R is 0)
};

struct Ao_Chain_Facts {
    bool raw_image = false;       // the slot has its raw occlusion image
    bool prepass_valid = false;   // the prepass drew this frame
    bool occlusion_active = false;
    float radius = 0.0f;          // the world radius R
    float intensity = 0.0f;       // ao_intensity clamped at 0
    Traced_Key_Effects traced;    // traced_key_effects for the frame
    bool traced_ready = false;    // the traced pass's resources and structures are ready
    std::optional<bool> ao_traced;  // TARNWICK_AO_TRACED
    uint32_t raster_effects = 0;
    bool traced_gi = false;       // the traced global illumination check
    bool has_indirect_a = false;  // the slot holds indirect light A
    bool reduced = false;         // the slot runs at a reduced size
    uint32_t atrous_passes = 3;
};

struct Ao_Route {
    bool runs = false;
    bool traced_occlusion = false;
    bool traced_pass = false;
    bool indirect = false;
    bool screen_space = false;
    std::vector<Ao_Step> steps;
};

// Timing regions of the chain.
inline constexpr uint32_t ao_region_chain = 76;
inline constexpr uint32_t ao_region_estimate = 78;
inline constexpr uint32_t ao_region_traced = 79;
inline constexpr uint32_t ao_region_denoise = 80;
inline constexpr uint32_t ao_region_indirect = 81;

Ao_Route ao_route(const Ao_Chain_Facts& facts);

// Where the a-trous passes leave the blurred occlusion: they go back and
// forth between the two images, so one or three passes end in the blurred
// image and two in the raw one.
Ao_Image ao_blur_result(uint32_t atrous_passes);

}  // namespace tarnwick::render
