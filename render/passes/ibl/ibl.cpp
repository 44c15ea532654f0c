/*
 * Turns an equirectangular environment picture into the cubes that image-based lighting samples,
 * and keeps the finished cubes on disk so that a later run can skip the GPU work.
 * ibl_ensure_environment drives it: it returns early for the held or last failed path, then tries
 * the cache folder, then decodes the picture, prefilters it and writes the result back. Both
 * routes fill an Environment that becomes the pass's own once it is complete, with cached_path
 * naming what is held and failed_path what not to retry. GPU work is recorded into the context's
 * command buffer, submitted and waited for, so these calls must not come while that buffer holds a
 * half-recorded frame. ibl_create has to run first, since the layouts, pool and samplers it makes
 * are used by each prefilter.
 */
#include "passes/ibl/ibl.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/sun_rest.h"
#include "env/env_cache.h"
#include "env/picture.h"
#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/sampler.h"
#include "gpu/spirv.h"
#include "gpu/vk_dispatch.h"
#include "tarnwick/base/files.h"
#include "tarnwick/wire/hash.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::render {

namespace {

// Four half floats, 8 bytes a texel. The factor 8 in cube_regions, the half counts of the cache
// entries and the conversions to half floats all rest on this, so another format means changing
// them together.
constexpr VkFormat cube_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr double pi = 3.14159265358979323846;

Vk_Error made(VkResult r) { return vk_check(r, Vk_Error::No_Feature); }

// Moves the whole image from its tracked layout to `to` and updates the tracking as the command is
// recorded, not when it runs. Calls for one image must therefore be made in the order the GPU will
// execute them, or the next barrier names a wrong old layout.
void barrier(VkCommandBuffer cb, Gpu_Image& image, VkImageLayout to, VkPipelineStageFlags2 src_stage,
             VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
    image_barrier(cb, image.image,
                  {.from = VkImageLayout(image.layout),
                   .to = to,
                   .src_stage = src_stage,
                   .src_access = src_access,
                   .dst_stage = dst_stage,
                   .dst_access = dst_access});
    image.layout = to;
}

// Trilinear over the picture's 11 levels; `u` wraps around an equirectangular
// picture's seam and clamps on a cube's faces.
Vk_Error make_sampler(const Device& d, VkSamplerAddressMode u, VkSampler& out) {
    return create_sampler(
        d, {.filter = VK_FILTER_LINEAR, .mipmap = VK_SAMPLER_MIPMAP_MODE_LINEAR, .address_u = u, .max_lod = 11.0f},
        out);
}

// The prefiltered cubes are also copied to and from the environment cache.
constexpr uint32_t cube_usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
// A cache file is at most 8.4 MB (two cubes of 256 a face).
constexpr uint64_t cache_file_limit = 16ull * 1024 * 1024;

// One copy region per level of a cube whose levels lie one after another
// from `offset`, the six faces of a level together.
std::vector<VkBufferImageCopy> cube_regions(uint32_t face, uint32_t mips, uint64_t offset) {
    std::vector<VkBufferImageCopy> regions;
    for (uint32_t i = 0; i < mips; ++i) {
        // The side stops at 1, so a level count larger than the face needs still gives valid
        // extents.
        const uint32_t side = std::max(face >> i, 1u);
        VkBufferImageCopy region{};
        region.bufferOffset = offset;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 6};
        region.imageExtent = {side, side, 1};
        regions.push_back(region);
        // The offset grows by six faces of 8-byte texels. With a face of 256, level 0 takes 6 *
        // 256 * 256 * 8 = 3145728 bytes, so level 1 starts there and takes a quarter as much.
        // Upload and read-back both use these offsets, which is what keeps the file layout and the
        // image copies in step.
        offset += uint64_t(6) * side * side * 8;
    }
    return regions;
}

// A host-visible staging buffer holding `bytes`, flushed.
Vk_Error staging_of(Gpu_Allocator& a, Gpu_Buffer& out, const void* bytes, uint64_t size) {
    Vk_Error e = alloc_buffer(a, out, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false);
    if (e != Vk_Error::None) return e;
    // The buffer already exists when this error is returned and is not freed here. The caller has
    // to destroy `out` on failure too.
    if (!out.allocation.mapped) return Vk_Error::Out_Of_Device_Memory;
    std::memcpy(out.allocation.mapped, bytes, size_t(size));
    allocation_flush(a, out.allocation);
    return Vk_Error::None;
}

}  // namespace

// Works out level counts and the cube face from the picture size. A 512 x 256 picture has
// bit_width(512) = 10 source levels, a face of 512 / 4 = 128 and bit_width(128) = 8 cube levels,
// down to one texel. A 2048 x 1024 picture would have 12 levels and is cut to 11, and its face of
// 512 is clamped to 256, giving 9 cube levels. The lower clamp of 4 keeps tiny pictures at 3 cube
// levels.
Prefilter_Sizes prefilter_sizes(uint32_t w, uint32_t h) {
    Prefilter_Sizes s;
    s.source_mips = std::min<uint32_t>(uint32_t(std::bit_width(std::max({w, h, 1u}))), 11);
    s.face = std::clamp<uint32_t>(w / 4, 4, 256);
    s.cube_mips = std::min<uint32_t>(uint32_t(std::bit_width(s.face)), 11);
    return s;
}

// Gives the constants for one cube level. Roughness runs from 0 at level 0 to 1 at the last level,
// squared unless the mode is 1, and the sample count grows with it from 64 to 256. For level 4 of
// 9 with a face of 256, the side is 16, t is 4 / 8 = 0.5, roughness is 0.25 (0.5 in mode 1) and 96
// + 64 = 160 samples are taken.
Prefilter_Push prefilter_push(uint32_t mip, const Prefilter_Sizes& sizes, uint32_t mode, uint32_t sw, uint32_t sh) {
    Prefilter_Push p;
    p.face_width = p.face_height = std::max(sizes.face >> mip, 1u);
    p.source_width = int32_t(sw);
    p.source_height = int32_t(sh);
    // A cube with a single level would divide by zero here, so it takes t = 0.
    const float t = sizes.cube_mips > 1 ? float(mip) / float(sizes.cube_mips - 1) : 0.0f;
    p.roughness = mode == 1 ? t : t * t;
    p.sample_count = uint32_t(t * 192.0f) + 64;
    p.mode = mode;
    return p;
}

// The turn depends on the x and z parts of the sun direction alone, so the sun's height has no
// effect. A picture without a dominant sun is not turned.
float environment_auto_yaw(const Environment& env) {
    if (!env.has_sun) return 0.0f;
    return sun_rest_turn(env.sun_direction[0], env.sun_direction[2]);
}

// Makes the objects that do not depend on a picture. The compute pipeline is left to the first
// prefilter, so a run served from the cache never compiles it. On failure `out` is handed back
// empty, with what was already made destroyed.
Vk_Error ibl_create(const Device& d, Gpu_Allocator& allocator, Ibl& out) {
    out = Ibl{};
    // Set before anything is created, because ibl_destroy uses the device to release a half-made
    // pass.
    out.device = &d;
    out.allocator = &allocator;
    auto fail = [&](Vk_Error e) {
        ibl_destroy(out);
        out = Ibl{};
        return e;
    };
    const VkDescriptorType bindings[2] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
    Vk_Error e = create_compute_layout(d, bindings, sizeof(Prefilter_Push), out.prefilter_set_layout,
                                       out.prefilter_layout);
    if (e != Vk_Error::None) return fail(e);
    // Sets are freed one chain at a time by prefilter_chain_release, so the pool must allow
    // individual frees. Two chains of at most 9 levels hold 18 sets at once, and they go back to
    // the pool after each prefilter.
    if ((e = create_descriptor_pool(d, bindings, 22, true, out.prefilter_pool)) != Vk_Error::None) return fail(e);
    if ((e = make_sampler(d, VK_SAMPLER_ADDRESS_MODE_REPEAT, out.equirect_sampler)) != Vk_Error::None) return fail(e);
    if ((e = make_sampler(d, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, out.clamp_sampler)) != Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

// The GPU must be done with the pass before this runs. Null handles are skipped, so a half-made
// pass can be given, and so can one that was already destroyed.
void ibl_destroy(Ibl& ibl) {
    const Device* d = ibl.device;
    if (!d) {
        ibl = Ibl{};
        return;
    }
    if (ibl.allocator) env_destroy(*ibl.allocator, ibl.environment);
    for (VkSampler s : {ibl.equirect_sampler, ibl.clamp_sampler})
        if (s) vk.vkDestroySampler(d->device, s, nullptr);
    if (ibl.prefilter_pool) vk.vkDestroyDescriptorPool(d->device, ibl.prefilter_pool, nullptr);
    if (ibl.prefilter_pipeline) vk.vkDestroyPipeline(d->device, ibl.prefilter_pipeline, nullptr);
    if (ibl.prefilter_layout) vk.vkDestroyPipelineLayout(d->device, ibl.prefilter_layout, nullptr);
    if (ibl.prefilter_set_layout) vk.vkDestroyDescriptorSetLayout(d->device, ibl.prefilter_set_layout, nullptr);
    ibl = Ibl{};
    // The device outlives the reset, so a second ibl_destroy still takes the normal route and
    // finds nothing to release.
    ibl.device = d;
}

// Makes one view and one descriptor set for each level of the chain's cube, in level order,
// because prefilter_chain_record uses the index of a set as its mip level. An error leaves the
// chain partly filled, and the caller cleans up with prefilter_chain_release.
Vk_Error prefilter_chain_build(Ibl& ibl, Prefilter_Chain& chain, VkImageView source, uint32_t mip_count) {
    const VkDevice device = ibl.device->device;
    for (uint32_t i = 0; i < mip_count; ++i) {
        VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view_info.image = chain.cube.image;
        // A storage image is written one level at a time, so the view covers a single mip. The
        // array type exposes the six faces as layers 0 to 5, which one dispatch can reach.
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        view_info.format = cube_format;
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, i, 1, 0, 6};
        VkImageView view = VK_NULL_HANDLE;
        if (vk.vkCreateImageView(device, &view_info, nullptr, &view) != VK_SUCCESS)
            return Vk_Error::Out_Of_Device_Memory;
        // Stored before the set is allocated, so that a failed allocation does not leak the view.
        chain.mip_views.push_back(view);
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = ibl.prefilter_pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &ibl.prefilter_set_layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (const Vk_Error e = made(vk.vkAllocateDescriptorSets(device, &alloc, &set)); e != Vk_Error::None) return e;
        chain.mip_sets.push_back(set);
        // These layouts are promises about execution time: the source must have reached
        // shader-read and the cube general layout before the dispatches run. The barriers recorded
        // by prefilter_environment and prefilter_chain_record see to that.
        const VkDescriptorImageInfo src{ibl.equirect_sampler, source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo dst{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL};
        const VkWriteDescriptorSet writes[2] = {image_write(set, 0, &src),
                                                image_write(set, 1, &dst, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)};
        vk.vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
    }
    return Vk_Error::None;
}

// Records one dispatch per level and leaves the cube ready for fragment shaders. The caller must
// have bound the prefilter pipeline already. No barrier is needed between levels, since each
// dispatch reads the source picture and writes a level that no other one touches.
void prefilter_chain_record(VkCommandBuffer cb, Ibl& ibl, Prefilter_Chain& chain, const Prefilter_Sizes& sizes,
                            uint32_t sw, uint32_t sh) {
    barrier(cb, chain.cube, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0,
            VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    for (uint32_t i = 0; i < chain.mip_sets.size(); ++i) {
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, ibl.prefilter_layout, 0, 1, &chain.mip_sets[i],
                                   0, nullptr);
        const Prefilter_Push push = prefilter_push(i, sizes, chain.mode, sw, sh);
        vk.vkCmdPushConstants(cb, ibl.prefilter_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
        // Rounds up to whole groups of 8 texels: a side of 256 gives 32 groups, and sides of 4, 2
        // and 1 still give one. The third dimension of 6 covers the cube faces.
        const uint32_t groups = (push.face_width + 7) / 8;
        vk.vkCmdDispatch(cb, groups, groups, 6);
    }
    barrier(cb, chain.cube, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
            VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
            VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
}

// Frees the views and sets but not the cube, which passes to the environment on success. The work
// using them must have finished. The lists are cleared, so a second call does nothing.
void prefilter_chain_release(Ibl& ibl, Prefilter_Chain& chain) {
    const VkDevice device = ibl.device->device;
    for (VkImageView v : chain.mip_views) vk.vkDestroyImageView(device, v, nullptr);
    if (!chain.mip_sets.empty())
        vk.vkFreeDescriptorSets(device, ibl.prefilter_pool, uint32_t(chain.mip_sets.size()), chain.mip_sets.data());
    chain.mip_views.clear();
    chain.mip_sets.clear();
}

// Uploads the picture with its reduced levels, filters it into two cubes (modes 0 and 1) and
// uploads the irradiance cube, all in one submission. On success `env` owns the three cubes. On
// failure they are destroyed and `env` keeps none, but setting `valid` is left to the caller
// either way.
Vk_Error prefilter_environment(Ibl& ibl, Render_Context& c, Environment& env) {
    const auto started = std::chrono::steady_clock::now();
    if (!c.allocator || !c.command_buffer || !ibl.device) return Vk_Error::No_Device;
    if (!ibl.prefilter_pipeline)
        if (const Vk_Error e = create_compute_pipeline(*ibl.device, "ibl_prefilter.comp", ibl.prefilter_layout,
                                                       ibl.device->pipeline_cache, ibl.prefilter_pipeline);
            e != Vk_Error::None)
            return e;
    // The product is taken in 64 bits, so large dimensions cannot wrap around and let a short
    // pixel array through.
    if (env.width < 1 || env.height < 1 || env.pixels.size() < uint64_t(env.width) * uint64_t(env.height) * 4)
        return Vk_Error::Bad_Format;
    // Remembered because ibl_destroy frees the environment's cubes through it.
    ibl.allocator = c.allocator;
    Gpu_Allocator& a = *c.allocator;
    const uint32_t w = uint32_t(env.width), h = uint32_t(env.height);
    const Prefilter_Sizes sizes = prefilter_sizes(w, h);
    env.source_mips = int32_t(sizes.source_mips);

    Gpu_Image source;
    Gpu_Buffer source_staging, irradiance_staging;
    // The cubes stay in these local chains until the submission has finished, so `env` never shows
    // a cube that is still being filled.
    Prefilter_Chain chains[2];
    chains[1].mode = 1;
    auto release = [&] {
        for (Prefilter_Chain& chain : chains) prefilter_chain_release(ibl, chain);
        gpu_buffer_destroy(a, source_staging);
        gpu_buffer_destroy(a, irradiance_staging);
        gpu_image_destroy(a, source);
    };
    auto fail = [&](Vk_Error e) {
        release();
        gpu_image_destroy(a, chains[0].cube);
        gpu_image_destroy(a, chains[1].cube);
        gpu_image_destroy(a, env.irradiance_cube);
        env.specular_cube = env.secondary_cube = Gpu_Image{};
        return e;
    };

    Vk_Error e = alloc_image_ms(a, source, w, h, sizes.source_mips, cube_format,
                                VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1);
    if (e != Vk_Error::None) return fail(e);
    // Every source level, box-reduced from the working picture, in one array.
    std::vector<uint16_t> texels;
    std::vector<VkBufferImageCopy> regions;
    for (uint32_t i = 0; i < sizes.source_mips; ++i) {
        const uint32_t lw = std::max(w >> i, 1u), lh = std::max(h >> i, 1u);
        VkBufferImageCopy region{};
        // The offset is in bytes while `texels` counts halves. It is read before the level is
        // appended, so it marks where this level starts.
        region.bufferOffset = texels.size() * sizeof(uint16_t);
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
        region.imageExtent = {lw, lh, 1};
        regions.push_back(region);
        // Each level is reduced from the full picture and not from the level above, so rounding to
        // half floats does not build up from level to level.
        const std::vector<uint16_t> level =
            i == 0 ? to_f16_rgba(env.pixels) : to_f16_rgba(downsample_equirect_rgba(env.pixels, w, h, lw, lh));
        texels.insert(texels.end(), level.begin(), level.end());
    }
    if ((e = staging_of(a, source_staging, texels.data(), texels.size() * sizeof(uint16_t))) != Vk_Error::None)
        return fail(e);
    if ((e = alloc_cube_image(a, chains[0].cube, sizes.face, sizes.cube_mips, cube_format, cube_usage)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = alloc_cube_image(a, chains[1].cube, sizes.face, sizes.cube_mips, cube_format, cube_usage)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = alloc_cube_image(a, env.irradiance_cube, 16, 1, cube_format,
                              VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT)) != Vk_Error::None)
        return fail(e);
    const std::vector<uint16_t> irradiance = rgb_to_f16_rgba(env.irradiance);
    // Six faces of 16 x 16 texels with four halves each make 6144. The copy below reads exactly
    // that much from the staging buffer, so a differently sized irradiance array is refused here.
    if (irradiance.size() != 6144) return fail(Vk_Error::Bad_Format);
    if ((e = staging_of(a, irradiance_staging, irradiance.data(), irradiance.size() * sizeof(uint16_t))) !=
        Vk_Error::None)
        return fail(e);
    for (Prefilter_Chain& chain : chains)
        if ((e = prefilter_chain_build(ibl, chain, source.view, sizes.cube_mips)) != Vk_Error::None) return fail(e);

    if ((e = begin_one_shot(c)) != Vk_Error::None) return fail(e);
    const VkCommandBuffer cb = c.command_buffer;
    // The image is new and holds nothing worth keeping, so there is no earlier write to make
    // available and the source access is 0.
    barrier(cb, source, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0,
            VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    vk.vkCmdCopyBufferToImage(cb, source_staging.buffer, source.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              uint32_t(regions.size()), regions.data());
    // The compute shader samples these levels in the same command buffer, so the copy's writes
    // must be visible to it before the first dispatch.
    barrier(cb, source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
            VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    barrier(cb, env.irradiance_cube, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0,
            VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkBufferImageCopy cube_region{};
    cube_region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 6};
    cube_region.imageExtent = {16, 16, 1};
    vk.vkCmdCopyBufferToImage(cb, irradiance_staging.buffer, env.irradiance_cube.image,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &cube_region);
    barrier(cb, env.irradiance_cube, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
            VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, ibl.prefilter_pipeline);
    for (Prefilter_Chain& chain : chains) prefilter_chain_record(cb, ibl, chain, sizes, w, h);
    if ((e = submit_and_wait(c)) != Vk_Error::None) return fail(e);
    // The staging buffers, views, sets and source picture were in use by the GPU until the wait
    // above returned. Releasing them sooner would pull them from under running work.
    release();
    // Ownership moves here by copying the handles. The chains still hold the same values but must
    // not destroy them from this point on.
    env.specular_cube = chains[0].cube;
    env.secondary_cube = chains[1].cube;

    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (env.has_sun) {
        const double angle = std::atan2(env.sun_direction[2], env.sun_direction[0]);
        log_stream_fmt(log_info, "environment {}: sun at {:.1f} deg in the map, auto yaw {:.1f} deg, prefiltered in {:.0f} ms",
                       env.name, angle * 180.0 / pi, (angle - double(sun_rest_azimuth)) * 180.0 / pi, ms);
    } else {
        log_stream_fmt(log_info, "environment {}: no dominant sun; the map is not rotated, prefiltered in {:.0f} ms",
                       env.name, ms);
    }
    return Vk_Error::None;
}

// Identifies what the filtered texels depend on besides the picture: the device, its driver and
// the shader's bytes. A driver update or a rebuilt shader changes the stamp, so older entries are
// no longer found under the new keys. A missing or empty shader file gives 0, which cache_folder
// takes as a reason not to use the cache.
uint64_t environment_cache_stamp(const Device& d) {
    const VkPhysicalDeviceProperties& p = d.properties;
    uint64_t stamp = wire::fnv1a64(wire::FNV_OFFSET_BASIS, p.pipelineCacheUUID, VK_UUID_SIZE);
    stamp = wire::fnv1a64_u32(stamp, p.vendorID);
    stamp = wire::fnv1a64_u32(stamp, p.deviceID);
    stamp = wire::fnv1a64_u32(stamp, p.driverVersion);
    const Result<std::vector<uint8_t>> shader =
        read_file(std::filesystem::u8path(shader_folder(d.options) + "/ibl_prefilter.comp.spv"), cache_file_limit);
    if (!shader || shader->empty()) return 0;
    return wire::hash_bytes(stamp, *shader);
}

// Fills `env` from a cache entry without decoding the picture or running the filter. The cubes are
// destroyed again on failure, and the sun facts and irradiance are set only after the upload has
// finished.
Vk_Error upload_prefiltered(Ibl& ibl, Render_Context& c, const Env_Cache_View& view, Environment& env) {
    if (!c.allocator || !c.command_buffer) return Vk_Error::No_Device;
    const Env_Cache_Entry& entry = view.facts;
    const uint64_t halves = env_cube_halves(entry.face, entry.cube_mips);
    // Two cubes of `halves` values at 2 bytes each make halves * 4 bytes. The irradiance is 6 * 16
    // * 16 * 3 = 4608 floats. The copies below trust both sizes, so they have to be checked first.
    if (view.cubes.size() != halves * 4 || view.irradiance.size() != 4608 * sizeof(float)) return Vk_Error::Bad_Format;
    ibl.allocator = c.allocator;
    Gpu_Allocator& a = *c.allocator;
    Gpu_Buffer staging;
    auto fail = [&](Vk_Error e) {
        gpu_buffer_destroy(a, staging);
        gpu_image_destroy(a, env.specular_cube);
        gpu_image_destroy(a, env.secondary_cube);
        gpu_image_destroy(a, env.irradiance_cube);
        return e;
    };
    Vk_Error e = Vk_Error::None;
    for (Gpu_Image* cube : {&env.specular_cube, &env.secondary_cube})
        if ((e = alloc_cube_image(a, *cube, entry.face, entry.cube_mips, cube_format, cube_usage)) != Vk_Error::None)
            return fail(e);
    if ((e = alloc_cube_image(a, env.irradiance_cube, 16, 1, cube_format,
                              VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT)) != Vk_Error::None)
        return fail(e);
    // The two cubes as the file holds them, then the irradiance cube, in one
    // staging buffer.
    std::vector<float> irradiance_rgb(4608);
    // Copied as bytes, since a view into file data need not be aligned for floats.
    std::memcpy(irradiance_rgb.data(), view.irradiance.data(), view.irradiance.size());
    const std::vector<uint16_t> irradiance = rgb_to_f16_rgba(irradiance_rgb);
    const uint64_t irradiance_bytes = irradiance.size() * sizeof(uint16_t);
    if ((e = alloc_buffer(a, staging, view.cubes.size() + irradiance_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true,
                          false, false)) != Vk_Error::None)
        return fail(e);
    if (!staging.allocation.mapped) return fail(Vk_Error::Out_Of_Device_Memory);
    auto* staged = static_cast<uint8_t*>(staging.allocation.mapped);
    std::memcpy(staged, view.cubes.data(), view.cubes.size());
    std::memcpy(staged + view.cubes.size(), irradiance.data(), size_t(irradiance_bytes));
    allocation_flush(a, staging.allocation);
    if ((e = begin_one_shot(c)) != Vk_Error::None) return fail(e);
    const VkCommandBuffer cb = c.command_buffer;
    // The size of one cube in bytes. The second cube starts at cube_bytes and the irradiance at 2
    // * cube_bytes, which equals view.cubes.size() by the size check above. For a face of 256 with
    // 9 levels these offsets are 4194288 and 8388576.
    const uint64_t cube_bytes = halves * 2;
    const std::pair<Gpu_Image*, std::vector<VkBufferImageCopy>> copies[3] = {
        {&env.specular_cube, cube_regions(entry.face, entry.cube_mips, 0)},
        {&env.secondary_cube, cube_regions(entry.face, entry.cube_mips, cube_bytes)},
        {&env.irradiance_cube, cube_regions(16, 1, 2 * cube_bytes)}};
    for (const auto& [image, regions] : copies) {
        barrier(cb, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0,
                VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
        vk.vkCmdCopyBufferToImage(cb, staging.buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  uint32_t(regions.size()), regions.data());
        barrier(cb, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    }
    if ((e = submit_and_wait(c)) != Vk_Error::None) return fail(e);
    gpu_buffer_destroy(a, staging);
    env.has_sun = entry.has_sun;
    env.sun_direction = entry.sun_direction;
    env.sun_tint = entry.sun_tint;
    env.sun_peak = entry.sun_peak;
    env.sun_dominance = entry.sun_dominance;
    env.source_mips = int32_t(entry.source_mips);
    env.irradiance = std::move(irradiance_rgb);
    return Vk_Error::None;
}

// Copies both prefiltered cubes back to the CPU and gathers the facts that upload_prefiltered
// needs to restore them. The cubes return to shader-read layout, so the environment stays usable
// for drawing. `entry` is left untouched on failure.
Vk_Error read_back_prefiltered(Ibl& ibl, Render_Context& c, Environment& env, Env_Cache_Entry& entry) {
    if (!c.allocator || !c.command_buffer) return Vk_Error::No_Device;
    Gpu_Allocator& a = *c.allocator;
    ibl.allocator = c.allocator;
    const uint32_t face = env.specular_cube.width, mips = env.specular_cube.mip_levels;
    // One face size and level count describe both cubes in the entry, so they must agree. A face
    // of 0 means there is no cube to read.
    if (face == 0 || env.secondary_cube.width != face || env.secondary_cube.mip_levels != mips)
        return Vk_Error::Bad_Format;
    const uint64_t halves = env_cube_halves(face, mips);
    Gpu_Buffer readback;
    Vk_Error e = alloc_buffer(a, readback, halves * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false);
    if (e != Vk_Error::None) return e;
    if ((e = begin_one_shot(c)) != Vk_Error::None) {
        gpu_buffer_destroy(a, readback);
        return e;
    }
    const VkCommandBuffer cb = c.command_buffer;
    const std::pair<Gpu_Image*, uint64_t> cubes[2] = {{&env.specular_cube, 0}, {&env.secondary_cube, halves * 2}};
    for (const auto& [cube, offset] : cubes) {
        const std::vector<VkBufferImageCopy> regions = cube_regions(face, mips, offset);
        barrier(cb, *cube, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        vk.vkCmdCopyImageToBuffer(cb, cube->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer,
                                  uint32_t(regions.size()), regions.data());
        barrier(cb, *cube, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, 0,
                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    }
    // Waiting for the submission does not by itself make the copy's writes visible to the CPU.
    // This barrier does, and allocation_invalidate below covers memory that is not host-coherent.
    VkMemoryBarrier2 host{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    host.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    host.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &host;
    vk.vkCmdPipelineBarrier2(cb, &dep);
    if ((e = submit_and_wait(c)) == Vk_Error::None && !readback.allocation.mapped) e = Vk_Error::Out_Of_Device_Memory;
    if (e == Vk_Error::None) {
        allocation_invalidate(a, readback.allocation);
        const auto* halves_out = static_cast<const uint16_t*>(readback.allocation.mapped);
        entry.specular.assign(halves_out, halves_out + halves);
        // The offset here is in halves, while the copy above placed the second cube at halves * 2
        // bytes. Both name the same spot.
        entry.secondary.assign(halves_out + halves, halves_out + 2 * halves);
        entry.face = face;
        entry.cube_mips = mips;
        entry.source_mips = uint32_t(env.source_mips);
        entry.has_sun = env.has_sun;
        entry.sun_direction = env.sun_direction;
        entry.sun_tint = env.sun_tint;
        entry.sun_peak = env.sun_peak;
        entry.sun_dominance = env.sun_dominance;
        entry.irradiance = env.irradiance;
    }
    gpu_buffer_destroy(a, readback);
    return e;
}

namespace {

// Marks the frame as degraded and remembers the path, so that ibl_ensure_environment does not read
// and filter a bad picture again on each call.
void no_environment(Ibl& ibl, Render_Context& c, const std::string& path, std::string_view why) {
    log_stream_fmt(log_warn,
                   "[WARN] environment {} could not be {}; this render has no image-based lighting and falls back to "
                   "the hemispheric ambient",
                   path, why);
    c.fallback_flags |= wire::Degraded_Environment;
    ibl.failed_path = path;
}

// The environment of `key` from the cache folder into the pass; false when
// the folder holds no sound entry of it or the upload failed.
bool take_cached(Ibl& ibl, Render_Context& c, const std::string& path, const std::string& folder, uint64_t key) {
    const auto started = std::chrono::steady_clock::now();
    const std::string file = env_cache_path(folder, key);
    const Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::u8path(file), cache_file_limit);
    // A missing entry is the normal first-run case and is passed over without a log line, unlike
    // an entry that fails its checks.
    if (!bytes) return false;
    const std::optional<Env_Cache_View> entry = env_cache_view(*bytes, key);
    if (!entry) {
        log_stream_fmt(log_info, "environment cache {} is not sound; the environment is prefiltered again", file);
        return false;
    }
    Environment env;
    env.name = path;
    if (upload_prefiltered(ibl, c, *entry, env) != Vk_Error::None) return false;
    env.valid = true;
    // The pass's environment is replaced only once the upload has succeeded. The callers have
    // already released the old one, so its cubes are not lost by this assignment.
    ibl.environment = std::move(env);
    ibl.cached_path = path;
    ibl.failed_path.clear();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log_stream_fmt(log_info, "environment {}: prefiltered cubes from the cache in {:.0f} ms", path, ms);
    return true;
}

// The held environment into the cache folder, for the next process.
void keep_cached(Ibl& ibl, Render_Context& c, const std::string& folder, uint64_t key) {
    Env_Cache_Entry entry;
    if (read_back_prefiltered(ibl, c, ibl.environment, entry) != Vk_Error::None) return;
    const std::vector<uint8_t> bytes = env_cache_encode(entry, key);
    if (bytes.empty()) return;
    std::error_code ec;
    // The error code is not looked at, because a folder that could not be made shows up as a
    // failed write just below.
    std::filesystem::create_directories(std::filesystem::u8path(folder), ec);
    const std::string file = env_cache_path(folder, key);
    const ReplaceOutcome outcome = replace_file(std::filesystem::u8path(file), bytes);
    if (!outcome.ok()) {
        log_stream_fmt(log_info, "environment cache {} not written: {}", file,
                       replace_failure_text(outcome, bytes.size()));
        return;
    }
    if (const size_t removed = prune_env_cache(folder, file))
        log_stream_fmt(log_info, "environment cache: {} older entries removed", removed);
}

// The cache folder, with the pass's stamp worked out on first use; empty
// when there is no folder or no readable prefilter shader to key it by.
std::string cache_folder(Ibl& ibl) {
    const std::string folder = ibl.device ? ibl.device->options.env_cache_dir : std::string();
    if (folder.empty()) return {};
    // A stamp of 0 stands both for not yet worked out and for no readable shader, so after a
    // failure the shader is looked for again on the next call.
    if (ibl.cache_stamp == 0) ibl.cache_stamp = environment_cache_stamp(*ibl.device);
    return ibl.cache_stamp != 0 ? folder : std::string();
}

}  // namespace

// Tries the cache alone and never prefilters. A true result means the environment for `path` is
// held. A miss does not set the degraded flag or failed_path, so ibl_ensure_environment can still
// do the full work afterwards.
bool ibl_take_from_cache(Ibl& ibl, Render_Context& c, const std::string& path) {
    if (path.empty()) return false;
    if (ibl.environment.valid && path == ibl.cached_path) return true;
    const std::string folder = cache_folder(ibl);
    if (folder.empty()) return false;
    const Result<std::vector<uint8_t>> bytes = read_environment_file(path);
    if (!bytes) return false;
    // The held environment goes before the lookup, so a miss leaves the pass with none. The
    // earlier returns for an empty path, no cache folder or an unreadable picture leave it in
    // place.
    if (ibl.allocator) env_destroy(*ibl.allocator, ibl.environment);
    ibl.cached_path.clear();
    // The key comes from the picture's bytes and not its path, so a renamed picture still finds
    // its entry and an edited one does not.
    return take_cached(ibl, c, path, folder, env_cache_key(*bytes, ibl.cache_stamp));
}

// Leaves the pass holding the environment for `path`, or none if the path is empty or the work
// fails. A failure is not returned: it shows in the context's fallback flags and the log.
void ibl_ensure_environment(Ibl& ibl, Render_Context& c, const std::string& path) {
    if (path.empty()) {
        if (ibl.allocator) env_destroy(*ibl.allocator, ibl.environment);
        ibl.cached_path.clear();
        return;
    }
    // The comparison is by path alone, so a picture edited on disk while it is held is not picked
    // up until another path, or an empty one, has been asked for.
    if (ibl.environment.valid && path == ibl.cached_path) return;
    if (path == ibl.failed_path) {
        // The flag is raised again for this context, since no_environment set it only on the call
        // that failed. The path is tried again once another environment has loaded and cleared
        // failed_path.
        c.fallback_flags |= wire::Degraded_Environment;
        return;
    }
    if (ibl.allocator) env_destroy(*ibl.allocator, ibl.environment);
    ibl.cached_path.clear();
    const Result<std::vector<uint8_t>> bytes = read_environment_file(path);
    if (!bytes) return no_environment(ibl, c, path, "loaded");
    // The cache is keyed by the picture's bytes, the device and the
    // prefilter shader; without a folder or a readable shader it is not used.
    const std::string folder = cache_folder(ibl);
    const bool cached = !folder.empty();
    const uint64_t key = cached ? env_cache_key(*bytes, ibl.cache_stamp) : 0;
    if (cached && take_cached(ibl, c, path, folder, key)) return;
    Result<Environment> loaded = load_bytes(*bytes, path);
    if (!loaded) return no_environment(ibl, c, path, "loaded");
    Environment env = std::move(*loaded);
    const Vk_Error e = prefilter_environment(ibl, c, env);
    if (e != Vk_Error::None) {
        if (c.allocator) env_destroy(*c.allocator, env);
        return no_environment(ibl, c, path, fmt::format("prefiltered ({})", vk_error_name(e)));
    }
    env.valid = true;
    ibl.environment = std::move(env);
    ibl.cached_path = path;
    ibl.failed_path.clear();
    // Done last, when the environment is already in place, because the read-back works on the
    // cubes held by the pass.
    if (cached) keep_cached(ibl, c, folder, key);
}

}  // namespace tarnwick::render
