// The bits of a render's degraded flags: what a frame had to do without.
// They go to the host unchanged in the done frame's `degraded` word, so the
// values are fixed.
#pragma once

#include <cstdint>

#include "tarnwick/wire/text.h"

namespace tarnwick::render {

enum Degraded_Bit : uint32_t {
    Degraded_Traced = 0x01,        // the acceleration structures failed: the traced passes drew in screen space
    Degraded_Environment = 0x02,   // the environment picture could not be had: hemispheric ambient instead
    Degraded_Floor = 0x04,         // the wanted floor renders as the neutral grey
    Degraded_Reflection = 0x08,    // the floor's reflection targets could not be made
    Degraded_Screen_Reflection = 0x10,  // the screen-space reflection capture could not be allocated
    Degraded_Shadow_Atlas = 0x20,  // the punctual lights' shadow atlas could not be had
    Degraded_Multisamples = wire::DEGRADED_MULTISAMPLES,  // fewer multisamples than the request asked for
    Degraded_Soft_Shadows = 0x80,  // the soft-shadow pipelines could not be made: plain shadows
};

}  // namespace tarnwick::render
