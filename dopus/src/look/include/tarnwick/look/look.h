// The look block's behaviour: which effects it asks for, and writing it into
// the render settings of a request. Its record and defaults are
// look/look_settings.h.
#pragma once

#include <cstdint>

#include "tarnwick/look/look_settings.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

// The render flags with the antialiasing rung applied: bit 1 and the level
// in bits 30-31 cleared, then rung 1 sets bit 1, rung 2 bit 1 with level 1,
// rung 3 bit 1 with level 2; any other rung but 0 counts as 1.
uint32_t with_antialiasing(uint32_t flags, int32_t rung);

// accum.on and (accum.flags & 7) not 0.
bool look_uses_accumulation(const LookSettings& look);
// volumetric.on and (volumetric.lights & 7) not 0.
bool look_uses_volumetric(const LookSettings& look);
// Bit 0: no traced occlusion, bit 1: no traced key shadow, bit 2: no traced
// specular, bit 3: no traced transmission.
uint32_t traced_off_mask(const LookSettings& look);
// 0 when traced.stills is set, else traced_off_mask.
uint32_t traced_off_mask_for_stills(const LookSettings& look);

// Writes the look into the settings; fields the look does not name stay as
// they are. Every value is forced into the range its control holds on the
// way (a NaN or an infinity never reaches the request): the same ranges the
// look card keeps, the accumulation and volume limits, and for a value with
// no range of its own (overhang angle) the settings' default when it is not
// finite. Global illumination, traced stills, the pixel look and the
// texture limits are not written here: the pane's frame and the texture
// budget read them where they apply.
void apply_look(wire::RenderSettings& settings, const LookSettings& look);

// A sample count as the render flags carry it in their top two bits:
// floor(log2 n), 0 for n <= 1, at most 3 (so 8 and more samples read alike).
inline uint32_t samples_code(uint32_t samples) {
    uint32_t code = 0;
    while (code < 3 && (samples >> (code + 1)) != 0) ++code;
    return code << 30;
}

}  // namespace tarnwick::dopus
