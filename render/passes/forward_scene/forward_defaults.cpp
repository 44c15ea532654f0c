// The constant images the forward bindings show where a frame has nothing of
// its own there (a material without a map, a pass that is off or has not
// drawn yet): neutral 1 x 1 textures, one-layer array and cube images, a
// cleared depth array and the two lookup tables.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward_scene/forward_scene.h"
#include "tarnwick/base/half.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::render {
namespace {

// The transfer bit serves the staged copies and also the two clears, so the images that are never
// staged need it too.
constexpr uint32_t sampled = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// Packs the halves as bytes because staging takes bytes: four floats become eight bytes, one
// R16G16B16A16 texel.
std::vector<uint8_t> halves(std::span<const float> values) {
    std::vector<uint8_t> out(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint16_t h = float_to_half(values[i]);
        std::memcpy(&out[2 * i], &h, 2);
    }
    return out;
}

// 32 x 32, one value a texel: a falloff over the rows' roughness and the
// columns' angle, in [0, 3.28], that the shaders use as a multiple-scattering
// energy term.
std::vector<float> small_table_values() {
    std::vector<float> v(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The half step samples texel centres, so both run from 0.015625 to 0.984375 and never
            // reach 0 or 1. In the first column the smoothest row comes to about 0.19 and the
            // roughest to about 0.74.
            const float r = (y + 0.5f) / 32.0f, c = (x + 0.5f) / 32.0f;
            v[size_t(32 * y + x)] = 3.2768f * std::exp(-12.0f * c / (0.05f + r)) * (1.0f - 0.8f * r) +
                                    0.16f * r * (1.0f - c);
        }
    return v;
}

// 64 x 128, four values a texel: the split-sum scale and bias of a
// specular lobe (an analytic fit) over the angle (x) and roughness (y).
std::vector<float> large_table_values() {
    std::vector<float> v(64 * 128 * 4);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) {
            const float n_dot_v = (x + 0.5f) / 64.0f, r = (y + 0.5f) / 128.0f;
            const float c0[4] = {-1.0f, -0.0275f, -0.572f, 0.022f}, c1[4] = {1.0f, 0.0425f, 1.04f, -0.04f};
            float q[4];
            // At r = 0.5 the four terms are 0.5, 0.02875, 0.754 and -0.029. Only the first two
            // feed a004, which carries all of the dependence on the angle.
            for (int k = 0; k < 4; ++k) q[k] = r * c0[k] + c1[k];
            const float a004 = std::min(q[0] * q[0], std::exp2(-9.28f * n_dot_v)) * q[0] + q[1];
            float* t = &v[size_t(4 * (64 * y + x))];
            t[0] = a004 * -1.04f + q[2];
            t[1] = a004 * 1.04f + q[3];
            t[2] = t[3] = 0.0f;
            // Red ends up holding scale plus bias, while green keeps the bias alone. The a004
            // parts cancel in the sum, leaving 1 - 0.55 * r: 0.725 at r = 0.5, the same at every
            // angle. A shader that wants the scale has to subtract green from red.
            t[0] = std::clamp(t[0] + t[1], -0.29f, 1.57f);
        }
    return v;
}

}  // namespace

// An image added to the struct must be listed here too, because the reset below forgets its
// handle. The list also runs over images not made yet, on the first build and after a failure, so
// gpu_image_destroy has to accept empty ones.
void forward_defaults_destroy(Forward_Defaults& d, Gpu_Allocator& allocator) {
    for (Gpu_Image* image : {&d.srgb_white, &d.data_white, &d.flat_normal, &d.opaque_black, &d.transparent_black,
                             &d.environment_cube, &d.depth_array, &d.black_array, &d.small_table, &d.large_table,
                             &d.anisotropy})
        gpu_image_destroy(allocator, *image);
    d = Forward_Defaults{};
}

// Returns at once while the set is complete for this device; a new device or an unfinished set
// rebuilds everything. Colour images and tables are staged, while the cube and the depth array are
// only allocated and get their contents from the clears at the end.
Vk_Error forward_ensure_defaults(Forward_Defaults& d, Render_Context& context, Gpu_Allocator& allocator) {
    if (!context.device) return Vk_Error::No_Device;
    if (d.ready && d.device == context.device) return Vk_Error::None;
    forward_defaults_destroy(d, allocator);
    d.device = context.device;
    const Device& device = *context.device;
    Staging_List list;
    // Leaves `d` empty rather than half filled, so the next call starts from nothing.
    auto fail = [&](Vk_Error e) {
        staging_release(allocator, list);
        forward_defaults_destroy(d, allocator);
        return e;
    };
    struct Small {
        Gpu_Image* image;
        VkFormat format;
        std::vector<uint8_t> bytes;
    };
    // Under the usual 2v - 1 decoding this normal is exactly (0, 0, 1). Half floats hold 0.5
    // exactly, whereas eight bits offer only 127/255 or 128/255, which would tilt it slightly.
    const float normal[4] = {0.5f, 0.5f, 1, 1}, aniso[4] = {1, 0.5f, 1, 1};
    const std::vector<Small> smalls = {
        {&d.srgb_white, VK_FORMAT_R8G8B8A8_SRGB, {255, 255, 255, 255}},
        {&d.data_white, VK_FORMAT_R8G8B8A8_UNORM, {255, 255, 255, 255}},
        {&d.opaque_black, VK_FORMAT_R8G8B8A8_UNORM, {0, 0, 0, 255}},
        {&d.transparent_black, VK_FORMAT_R8G8B8A8_UNORM, {0, 0, 0, 0}},
        {&d.flat_normal, VK_FORMAT_R16G16B16A16_SFLOAT, halves(normal)},
        {&d.anisotropy, VK_FORMAT_R16G16B16A16_SFLOAT, halves(aniso)},
    };
    Vk_Error e;
    for (const Small& s : smalls) {
        if ((e = alloc_image_ms(allocator, *s.image, 1, 1, 1, s.format, sampled, 1)) != Vk_Error::None) return fail(e);
        if ((e = stage_image(device, list, *s.image, s.bytes, allocator)) != Vk_Error::None) return fail(e);
    }
    if ((e = alloc_array_image(allocator, d.black_array, 1, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, sampled, 1)) !=
        Vk_Error::None)
        return fail(e);
    const uint8_t black[4] = {0, 0, 0, 255};
    if ((e = stage_image(device, list, d.black_array, black, allocator)) != Vk_Error::None) return fail(e);
    if ((e = alloc_array_image(allocator, d.depth_array, 1, 1, 1, VK_FORMAT_D32_SFLOAT,
                               sampled | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1)) != Vk_Error::None)
        return fail(e);
    if ((e = alloc_cube_image(allocator, d.environment_cube, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, sampled)) !=
        Vk_Error::None)
        return fail(e);
    // The byte counts must match the images below: 32 * 32 * 2 = 2048 for the one-channel table
    // and 64 * 128 * 8 = 65536 for the four-channel one.
    const std::vector<uint8_t> small = halves(small_table_values()), large = halves(large_table_values());
    if ((e = alloc_image_ms(allocator, d.small_table, 32, 32, 1, VK_FORMAT_R16_SFLOAT, sampled, 1)) != Vk_Error::None)
        return fail(e);
    if ((e = stage_image(device, list, d.small_table, small, allocator)) != Vk_Error::None) return fail(e);
    if ((e = alloc_image_ms(allocator, d.large_table, 64, 128, 1, VK_FORMAT_R16G16B16A16_SFLOAT, sampled, 1)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = stage_image(device, list, d.large_table, large, allocator)) != Vk_Error::None) return fail(e);

    // The staged copies first, then the two clears in a second command
    // buffer of the same context.
    if ((e = submit_staging_copies(context, list, true, allocator)) != Vk_Error::None) return fail(e);
    // The copies read from this memory, so they must have finished before it is released.
    staging_release(allocator, list);
    if ((e = begin_one_shot(context)) != Vk_Error::None) return fail(e);
    const VkCommandBuffer cb = context.command_buffer;
    // A clear needs the image in the transfer layout, and sampling needs it moved on again
    // afterwards, so each clear sits between two transitions.
    image_transition(cb, d.environment_cube, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const VkClearColorValue zero{};
    // One mip level and six layers: all the faces of the cube are cleared together, to zero in
    // alpha as well.
    const VkImageSubresourceRange cube_range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6};
    vk.vkCmdClearColorImage(cb, d.environment_cube.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &cube_range);
    image_transition(cb, d.environment_cube, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, d.depth_array, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // 1.0 is the far end of the range, so under a less-or-equal comparison any depth from 0 to 1
    // passes, as if nothing had been drawn.
    const VkClearDepthStencilValue one{1.0f, 0};
    const VkImageSubresourceRange depth_range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vk.vkCmdClearDepthStencilImage(cb, d.depth_array.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &one, 1,
                                   &depth_range);
    // Depth has its own read-only layout here, unlike the colour images, and a descriptor that
    // shows this image must name the same one.
    image_transition(cb, d.depth_array, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    if ((e = submit_and_wait(context)) != Vk_Error::None) return fail(e);
    // Set only once both submissions have succeeded, so the early return above never hands out
    // images without contents.
    d.ready = true;
    return Vk_Error::None;
}

}  // namespace tarnwick::render
