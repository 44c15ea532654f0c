/*
 * Looks up linear emission colours in 8-bit, four-channel pictures. The constructor builds a table
 * from byte to linear value and a chain of halved 16-bit levels; sample_triangle chooses a level
 * from the triangle's UV area and averages four calls of sample_point. make_emissive_sampler
 * selects the pixels, either the texture's own or its kept ones. The full-size pixels are
 * referenced and not copied, so they must outlive the sampler, which an owner pointer can ensure.
 */
#include "tarnwick/texture/emissive_sampler.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/texture/texture_prepare.h"

namespace tarnwick {
namespace {

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

Vec2 finite_uv(Vec2 uv) { return {finite_or(uv.x, 0), finite_or(uv.y, 0)}; }

// The column (or row) of a coordinate on an axis of `size` texels: the
// fraction of the coordinate, so that texture space repeats; a fraction that
// rounds up to 1 takes the last texel.
uint32_t texel_index(float coordinate, uint32_t size) {
    // floor rounds downwards, so negative coordinates repeat in the same direction: -0.25 gives
    // 0.75, which is texel 3 of 4.
    const float fraction = coordinate - std::floor(coordinate);
    const float scaled = fraction * static_cast<float>(size);
    if (!(scaled > 0)) return 0;
    if (scaled >= static_cast<float>(size)) return size - 1;
    return std::min(size - 1, static_cast<uint32_t>(scaled));
}

// Source range of destination index i when an axis of `source` entries is
// halved to `destination` entries: 2i and 2i + 1, the last index taking every
// remaining entry (three when the source is odd).
void source_range(uint32_t i, uint32_t destination, uint32_t source, uint32_t& first, uint32_t& end) {
    // Five entries halved to two give 0 to 1 and 2 to 4. An axis already one entry long yields
    // that entry again, which lets the other axis go on shrinking.
    first = std::min(2 * i, source - 1);
    end = i + 1 == destination ? source : std::min(source, 2 * i + 2);
}

// The 16-bit form of a linear mean; the mean is clamped to [0, 1] first.
uint16_t to_unorm16(float mean) {
    // A NaN mean fails the comparison and becomes 0.
    const float clamped = mean > 0 ? std::min(mean, 1.0f) : 0.0f;
    return static_cast<uint16_t>(clamped * 65535.0f + 0.5f);
}

}  // namespace

// Expects both sides to be at least 1 and four bytes per pixel.
EmissiveSampler::EmissiveSampler(const uint8_t* pixels, uint32_t width, uint32_t height, bool srgb,
                                 std::shared_ptr<const void> owner)
    : pixels_(pixels), width_(width), height_(height), owner_(std::move(owner)) {
    // Averages must be formed from linear values, so the sRGB curve is undone here once per byte
    // value: 128 becomes about 0.216.
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        if (!srgb) to_linear_[i] = x;
        else to_linear_[i] = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    }

    constexpr float unorm = 1.0f / 65535.0f;
    uint32_t w = width_, h = height_;
    // A 5 by 3 picture gives levels of 2 by 1 and 1 by 1. The base is not stored in levels_, so
    // level n sits at index n - 1, and a 1 by 1 picture has no levels at all.
    while (w > 1 || h > 1) {
        EmissiveLevel next;
        next.width = std::max(1u, w / 2);
        next.height = std::max(1u, h / 2);
        next.texels.resize(size_t(next.width) * next.height * 3);
        // Fetched anew on each pass, because the push_back at its end may move the stored levels.
        const EmissiveLevel* previous = levels_.empty() ? nullptr : &levels_.back();
        for (uint32_t y = 0; y < next.height; ++y) {
            uint32_t y0, y1;
            source_range(y, next.height, h, y0, y1);
            for (uint32_t x = 0; x < next.width; ++x) {
                uint32_t x0, x1;
                source_range(x, next.width, w, x0, x1);
                float sum[3] = {0, 0, 0};
                for (uint32_t sy = y0; sy < y1; ++sy) {
                    for (uint32_t sx = x0; sx < x1; ++sx) {
                        const size_t at = size_t(sy) * w + sx;
                        for (int c = 0; c < 3; ++c) {
                            // The base has four bytes per texel with the last ignored, while built
                            // levels hold three values.
                            sum[c] += previous ? previous->texels[at * 3 + c] * unorm
                                               : to_linear_[pixels_[at * 4 + c]];
                        }
                    }
                }
                // The number of texels averaged varies: 4 as a rule, up to 9 when both sides are
                // odd.
                const float reciprocal = 1.0f / static_cast<float>((y1 - y0) * (x1 - x0));
                uint16_t* out = &next.texels[(size_t(y) * next.width + x) * 3];
                for (int c = 0; c < 3; ++c) out[c] = to_unorm16(sum[c] * reciprocal);
            }
        }
        w = next.width;
        h = next.height;
        levels_.push_back(std::move(next));
    }
}

Vec3 EmissiveSampler::sample_point(uint32_t level, Vec2 uv) const {
    uv = finite_uv(uv);
    if (level == 0) {
        const uint32_t x = texel_index(uv.x, width_), y = texel_index(uv.y, height_);
        const uint8_t* texel = pixels_ + (size_t(y) * width_ + x) * 4;
        return {to_linear_[texel[0]], to_linear_[texel[1]], to_linear_[texel[2]]};
    }
    // A level beyond the chain reads the smallest one.
    const EmissiveLevel& l = levels_[std::min<size_t>(level, levels_.size()) - 1];
    const uint32_t x = texel_index(uv.x, l.width), y = texel_index(uv.y, l.height);
    const uint16_t* texel = &l.texels[(size_t(y) * l.width + x) * 3];
    constexpr float unorm = 1.0f / 65535.0f;
    return {texel[0] * unorm, texel[1] * unorm, texel[2] * unorm};
}

Vec3 EmissiveSampler::sample_triangle(Vec2 a, Vec2 b, Vec2 c) const {
    a = finite_uv(a);
    b = finite_uv(b);
    c = finite_uv(c);
    // Footprint in base texels, in double so that huge coordinates stay
    // finite.
    const double footprint = std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) -
                                       (double(c.x) - a.x) * (double(b.y) - a.y)) *
                             0.5 * width_ * height_;
    uint32_t level = 0;
    if (footprint > 1) {
        // Each level covers four times the area per texel, hence half the log2: a footprint of 64
        // texels gives level 3, whose texels span 8 by 8.
        const double wanted = 0.5 * std::log2(footprint);
        // Compared as a double first, so that lround does not receive a value too large for the
        // level.
        level = wanted >= static_cast<double>(levels_.size())
                    ? static_cast<uint32_t>(levels_.size())
                    : static_cast<uint32_t>(std::lround(wanted));
        level = std::min<uint32_t>(level, static_cast<uint32_t>(levels_.size()));
    }
    constexpr float third = 0.33333334f;
    const Vec2 centre{(a.x + b.x + c.x) * third, (a.y + b.y + c.y) * third};
    // The centre and the points halfway from it to each corner, all inside the triangle.
    // Coordinates are wrapped only at lookup, so a triangle crossing a repeat is averaged
    // correctly.
    const Vec2 points[4] = {centre,
                            {(a.x - centre.x) * 0.5f + centre.x, (a.y - centre.y) * 0.5f + centre.y},
                            {(b.x - centre.x) * 0.5f + centre.x, (b.y - centre.y) * 0.5f + centre.y},
                            {(c.x - centre.x) * 0.5f + centre.x, (c.y - centre.y) * 0.5f + centre.y}};
    Vec3 sum;
    for (const Vec2& p : points) {
        const Vec3 s = sample_point(level, p);
        sum.x += s.x;
        sum.y += s.y;
        sum.z += s.z;
    }
    return {sum.x * 0.25f, sum.y * 0.25f, sum.z * 0.25f};
}

std::optional<EmissiveSampler> make_emissive_sampler(const SceneTexture& texture) {
    const bool srgb = (texture.flags & SCENE_TEXTURE_COLOUR) != 0;
    const uint64_t w = texture.decoded_width, h = texture.decoded_height;
    // Dividing the size instead of multiplying the sides rules out overflow for huge dimensions.
    // These pixels are borrowed without an owner, so the texture must stay alive and keep its
    // texels while the sampler is in use.
    if (w && h && texture.texels.size() / 4 / w >= h)
        return EmissiveSampler(texture.texels.data(), texture.decoded_width, texture.decoded_height, srgb, nullptr);
    std::shared_ptr<KeptTexels> kept;
    {
        std::lock_guard<std::mutex> lock(texture.mutex);
        // Copying the pointer under the lock keeps these texels alive even if the slot's pointer
        // is replaced later.
        kept = texture.kept;
    }
    if (!kept) return std::nullopt;
    const uint64_t kw = kept->width, kh = kept->height;
    if (!kw || !kh || kept->texels.size() / 4 / kw < kh) return std::nullopt;
    // Read out before the call, since arguments may be evaluated in any order and kept could
    // already have been moved from.
    const uint8_t* pixels = kept->texels.data();
    const uint32_t width = kept->width, height = kept->height;
    return EmissiveSampler(pixels, width, height, srgb, std::move(kept));
}

// Scales, then rotates, then offsets. With scale 1, no offset and a quarter turn, (1, 0) maps to
// about (0, -1). A non-finite parameter falls back to the value that has no effect.
Vec2 emissive_uv(const Material& material, Vec2 uv) {
    uv = finite_uv(uv);
    const float theta = finite_or(material.emissive_uv_rotation, 0);
    const float sx = finite_or(material.emissive_uv_scale_x, 1), sy = finite_or(material.emissive_uv_scale_y, 1);
    const float ox = finite_or(material.emissive_uv_offset_x, 0), oy = finite_or(material.emissive_uv_offset_y, 0);
    const float c = std::cos(theta), s = std::sin(theta);
    return {c * sx * uv.x + s * sy * uv.y + ox, -s * sx * uv.x + c * sy * uv.y + oy};
}

}  // namespace tarnwick
