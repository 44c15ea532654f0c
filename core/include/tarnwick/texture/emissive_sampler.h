// The emitted colour of a glowing triangle from its material's emissive map:
// the map's 8-bit texels as linear values, a chain of halved levels in 16-bit
// linear form, and four samples on the level whose texel size matches the
// triangle's footprint. The sampler reads texels a texture already holds and
// never decodes a picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/material.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// One reduced level: linear R, G, B as 16-bit unsigned normalised values,
// three a texel, row by row.
struct EmissiveLevel {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> texels;
};

class EmissiveSampler {
public:
    // `pixels` holds width x height RGBA8 texels (alpha never read); `srgb`
    // says the 8-bit codes are sRGB-encoded. `owner` keeps the pixels alive
    // when they belong to a decoded image rather than to the texture itself.
    // Builds the linear table and every reduced level down to 1 x 1.
    EmissiveSampler(const uint8_t* pixels, uint32_t width, uint32_t height, bool srgb,
                    std::shared_ptr<const void> owner);

    // Mean linear RGB over the triangle of the three texture coordinates
    // (texture space repeats outside [0, 1); a non-finite coordinate counts
    // as 0).
    Vec3 sample_triangle(Vec2 a, Vec2 b, Vec2 c) const;
    // One texel of `level` (0 the base, 1 the first reduced level) at (u, v),
    // linear RGB; `level` past the chain reads the smallest level.
    Vec3 sample_point(uint32_t level, Vec2 uv) const;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const std::vector<EmissiveLevel>& levels() const { return levels_; }
    float to_linear(uint8_t code) const { return to_linear_[code]; }

private:
    const uint8_t* pixels_;
    uint32_t width_, height_;
    std::shared_ptr<const void> owner_;
    float to_linear_[256];
    std::vector<EmissiveLevel> levels_;  // level 1 first
};

// A sampler over the texture's own texels when they cover decoded_width x
// decoded_height RGBA8 texels, else over the texels kept for render
// requests (copied under the texture's mutex and kept alive by the sampler);
// none when neither is complete.
std::optional<EmissiveSampler> make_emissive_sampler(const SceneTexture& texture);

// The material's emissive texture transform applied to one coordinate:
// scale, then rotation, then offset. Non-finite transform fields count as
// their defaults (scale 1, rotation and offset 0).
Vec2 emissive_uv(const Material& material, Vec2 uv);

}  // namespace tarnwick
