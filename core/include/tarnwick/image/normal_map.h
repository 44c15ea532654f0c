// Completion of two-channel normal maps (red = x, green = y, as BC5 and
// similar formats deliver them): blue becomes the z of the unit vector,
// z * 0.5 + 0.5; red, green and alpha are kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// In place over width x height float RGBA pixels with channels in [0, 1].
void complete_normal_z(float* pixels, uint32_t width, uint32_t height);
// In place over 8-bit RGBA bytes; whole pixels only (trailing bytes of a
// count that is not a multiple of 4 are left).
void complete_normal_z_u8(uint8_t* bytes, size_t count);

}  // namespace tarnwick
