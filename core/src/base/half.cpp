#include "tarnwick/base/half.h"

#include "tarnwick/codecs/base/half.h"

namespace tarnwick {

// The one conversion lives in the codec library, which also reads halves.
uint16_t float_to_half(float value) { return codecs::float_to_half(value); }
float half_to_float(uint16_t half) { return codecs::half_to_float(half); }

}  // namespace tarnwick
