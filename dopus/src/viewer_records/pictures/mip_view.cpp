#include "tarnwick/viewer_records/pictures/mip_view.h"

#include <algorithm>

#include "tarnwick/image/analysis/mip_chain.h"

namespace tarnwick::dopus {

bool set_mip_source(MipView& v, const Image& picture, uint64_t generation, int32_t downscale) {
    const int32_t mode = downscale == mip_downscales::kSrgb ? mip_downscales::kSrgb : mip_downscales::kLinearLight;
    if (v.generation == generation && generation != 0 && v.downscale == mode) return false;
    v.generation = generation;
    v.downscale = mode;
    v.chain = picture.valid() ? build_mip_chain(picture, mode == mip_downscales::kSrgb) : std::vector<Image>();
    v.detail_lost.assign(v.chain.size(), std::nullopt);
    v.srgb_difference.assign(v.chain.size(), std::nullopt);
    v.level = std::clamp<int32_t>(v.level, 0, std::max<int32_t>(int32_t(v.chain.size()) - 1, 0));
    v.enlarged = Image{};
    v.enlarged_level = -1;
    return true;
}

bool choose_mip_level(MipView& v, int32_t level) {
    const int32_t held = std::clamp<int32_t>(level, 0, std::max<int32_t>(int32_t(v.chain.size()) - 1, 0));
    if (held == v.level) return false;
    v.level = held;
    return true;
}

image::MipsFacts mip_facts(MipView& v, const Image& picture) {
    image::MipsFacts f;
    f.downscale = v.downscale;
    f.level_count = int32_t(std::min<size_t>(v.chain.size(), image::kMipLevelTiles));
    f.level = v.level;
    if (v.chain.empty() || size_t(v.level) >= v.chain.size()) return f;
    const size_t k = size_t(v.level);
    const Image& level = v.chain[k];
    f.valid = true;
    f.width = level.width;
    f.height = level.height;
    if (k + 1 < v.chain.size()) {
        if (!v.detail_lost[k]) v.detail_lost[k] = mip_detail_lost(level, v.chain[k + 1]);
        f.has_detail = true;
        f.detail_lost = *v.detail_lost[k];
    }
    // Level 0 is the picture itself whichever mode builds the chain: the two
    // modes differ from level 1 on. (Resampling it "to its own size" in sRGB
    // would clamp an HDR picture and report that clamp as a difference.)
    const bool linear = v.downscale != mip_downscales::kSrgb;
    if (!v.srgb_difference[k])
        v.srgb_difference[k] =
            k == 0 ? 0.0f : mip_mean_difference(level, downscale_box(picture, level.width, level.height, linear));
    f.srgb_difference = *v.srgb_difference[k];
    return f;
}

const Image& enlarged_mip_level(MipView& v, const Image& picture) {
    if (v.chain.empty() || size_t(v.level) >= v.chain.size()) {
        v.enlarged = Image{};
        v.enlarged_level = -1;
        return v.enlarged;
    }
    if (v.enlarged_level != v.level) {
        v.enlarged = upscale_nearest(v.chain[size_t(v.level)], picture.width, picture.height);
        v.enlarged_level = v.level;
    }
    return v.enlarged;
}

}  // namespace tarnwick::dopus
