/*
 * Keeps one decoded picture on the GPU and replaces it when another path is wanted.
 * backdrop_needs_picture compares paths to tell whether pixels are needed, and backdrop_show takes
 * the pixels, shrinks them and uploads them. The path is stored only after the upload has
 * succeeded, so it vouches for what the image holds.
 */
#include "passes/common/backdrop.h"

#include <algorithm>

#include "env/picture.h"
#include "gpu/log_stream.h"
#include "gpu/staging.h"

namespace tarnwick::render {

void backdrop_release(Backdrop_State& state, Gpu_Allocator& allocator) {
    gpu_image_destroy(allocator, state.image);
    // failed_path stays, so a picture that would not decode is not asked for again after a spell
    // without a backdrop.
    state.path.clear();
    state.device = nullptr;
}

bool backdrop_needs_picture(const Backdrop_State& state, const Render_Context& context, const std::string& wanted) {
    if (wanted.empty() || wanted == state.failed_path) return false;
    return !(state.image.image && wanted == state.path && state.device == context.device);
}

Vk_Error backdrop_show(Backdrop_State& state, Render_Context& context, const std::string& wanted,
                       Result<Rgba8_Picture>* decoded, Gpu_Allocator& allocator) {
    if (wanted.empty()) {
        backdrop_release(state, allocator);
        return Vk_Error::None;
    }
    if (!decoded) return Vk_Error::None;
    if (!*decoded || (*decoded)->width < 1 || (*decoded)->height < 1) {
        state.failed_path = wanted;
        log_stream_fmt(log_warn, "backdrop {} could not be decoded\n", wanted);
        return Vk_Error::None;
    }
    uint32_t w = (*decoded)->width, h = (*decoded)->height;
    std::vector<uint8_t> pixels = std::move((*decoded)->pixels);
    // Halves both sides until both fit: 5000 x 3000 becomes 2500 x 1500, then 1250 x 750. The
    // floor of 1 keeps the short side of a thin picture from reaching zero.
    while (w > backdrop_max_side || h > backdrop_max_side) {
        const uint32_t w2 = std::max(1u, w / 2), h2 = std::max(1u, h / 2);
        pixels = downsample_rgba8(pixels, w, h, w2, h2);
        w = w2;
        h = h2;
    }
    gpu_image_destroy(allocator, state.image);
    // With the path emptied first, an error further down makes backdrop_needs_picture ask for
    // these pixels again.
    state.path.clear();
    state.device = context.device;
    const uint32_t usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    Vk_Error e = alloc_image_ms(allocator, state.image, w, h, mip_levels_for(w, h), VK_FORMAT_R8G8B8A8_SRGB, usage, 1);
    if (e != Vk_Error::None) return e;
    Staging_List list;
    e = stage_image(*context.device, list, state.image, pixels, allocator);
    if (e == Vk_Error::None) e = submit_staging_copies(context, list, true, allocator);
    staging_release(allocator, list);
    if (e != Vk_Error::None) {
        gpu_image_destroy(allocator, state.image);
        return e;
    }
    state.path = wanted;
    state.failed_path.clear();
    return Vk_Error::None;
}

}  // namespace tarnwick::render
