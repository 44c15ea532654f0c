/*
 * Decides on the GPU whether normal maps are read green up or green down and writes the answer
 * into the material records. nconv_record drives the rest: it builds the pipeline on first use,
 * logs the last results and hashes the scene into two keys. A new texture set takes the other of
 * two slots and records the measuring steps; a new material upload alone leads just to the apply
 * step. The slot's results buffer carries ratios and vote from the measuring steps to the apply
 * step and to read_back, so all of them must agree on where an entry lies.
 */
#include "passes/normal_convention/normal_convention.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {

namespace {

// Word 0 picks the shader's step, and the meaning of the other words depends on it: 0 measures one
// texture, 2 runs over the measured textures, 3 closes with a single group and 1 is the apply.
// They are recorded in the order 0, 2, 3, 1.
struct Nconv_Push {
    uint32_t words[8] = {};
};
static_assert(sizeof(Nconv_Push) == 32);

// The array index is the binding number. write_sets lists its buffers in this same order, so the
// two have to change together.
constexpr VkDescriptorType nconv_bindings[4] = {
    VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};

std::vector<int32_t> normal_textures_of(const Request_View& request) {
    std::vector<int32_t> out;
    out.reserve(request.materials.size());
    for (const wire::MaterialRecord& m : request.materials) out.push_back(m.normal_texture);
    return out;
}

std::vector<uint32_t> descriptor_flags_of(const Request_View& request) {
    std::vector<uint32_t> out;
    out.reserve(request.textures.size());
    for (const wire::TextureRecord& t : request.textures) out.push_back(t.flags);
    return out;
}

void push(VkCommandBuffer cb, const Normal_Convention& s, const Nconv_Push& p) {
    vk.vkCmdPushConstants(cb, s.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof p, &p);
}

void compute_barrier(VkCommandBuffer cb) {
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
}

// The previous measurement's verdicts, once: waited for and made visible
// first, since the submission that wrote them may still be in flight.
void read_back(Normal_Convention& s, Render_Context& c, uint32_t mode) {
    Nconv_Slot& slot = s.slots[s.current];
    // A measurement is logged once, and a slot without one is passed over. If the wait below
    // fails, `read` stays false and the next call tries again.
    if (slot.read || slot.measured <= 0 || !slot.results.allocation.mapped) return;
    if (wait_in_flight(c) != Vk_Error::None) return;
    slot.read = true;
    allocation_invalidate(*s.allocator, slot.results.allocation);
    const auto* bytes = static_cast<const uint8_t*>(slot.results.allocation.mapped);
    auto entry = [&](int64_t i) {
        float v = 0.0f;
        std::memcpy(&v, bytes + 8 * i, 4);
        return v;
    };
    // The partials of the whole capacity come first, then one ratio per measured texture, then the
    // vote directly after the last ratio. With a capacity of 4 and 3 measured, the ratios are
    // entries 1024 to 1026 and the vote is entry 1027, at byte 8216.
    const int64_t base = int64_t(nconv_partials) * slot.texture_capacity;
    const float vote = entry(base + slot.measured);
    int64_t down = 0;
    for (int64_t i = 0; i < slot.measured; ++i) {
        const float ratio = entry(base + i);
        down += nconv_reads_green_down(ratio, vote);
        if (mode == Nconv_All)
            log_stream_fmt(log_info, "[INFO] normal maps: texture {}, green-down curl over green-up {:.3f}\n",
                           slot.textures[size_t(i)], ratio);
    }
    log_stream_fmt(log_info, "[INFO] normal maps: {} measured, {} read green down; the file votes green {}\n",
                   slot.measured, down, vote < 0.0f ? "down" : "up");
}

// Buffers and sets for at least `textures` textures and `materials`
// materials; false after a failure (the slot is then released).
bool slot_fit(Normal_Convention& s, Nconv_Slot& slot, int64_t textures, int64_t materials) {
    if (slot.results.buffer && slot.texture_capacity >= textures && slot.material_capacity >= materials) return true;
    nconv_slot_free(s, slot);
    // At least one of each, so that an empty texture list still gets buffers of non-zero size,
    // which Vulkan requires.
    const int64_t capacity = std::max<int64_t>(textures, 1), material_capacity = std::max<int64_t>(materials, 1);
    Gpu_Allocator& a = *s.allocator;
    Vk_Error e = alloc_buffer(a, slot.results, nconv_results_bytes(capacity), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                              true, true, false);
    if (e == Vk_Error::None)
        e = alloc_buffer(a, slot.material_map, uint64_t(material_capacity) * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                         true, false, false);
    if (e == Vk_Error::None)
        e = create_descriptor_pool(*s.device, nconv_bindings, uint32_t(capacity + 1), false, slot.pool);
    if (e == Vk_Error::None) {
        slot.sets.assign(size_t(capacity + 1), VK_NULL_HANDLE);
        e = allocate_sets(*s.device, slot.pool, s.set_layout, slot.sets);
    }
    if (e != Vk_Error::None) {
        nconv_slot_free(s, slot);
        return false;
    }
    slot.texture_capacity = capacity;
    slot.material_capacity = material_capacity;
    return true;
}

// Points sets 0 to n - 1 at their own texture and set n at the last texture again, so that its
// image binding is filled too. Two textures give 3 sets and 12 writes. The slot must list at least
// one texture: with none, the lookup would read from an empty vector.
void write_sets(const Normal_Convention& s, const Nconv_Slot& slot, const Forward_Pass& f) {
    const size_t n = slot.textures.size();
    // Sized once up front: the writes hold pointers into this vector until the update call, and
    // growing it would leave them dangling.
    std::vector<VkDescriptorImageInfo> images(n + 1);
    const VkDescriptorBufferInfo buffers[3] = {{slot.results.buffer, 0, VK_WHOLE_SIZE},
                                               {slot.material_map.buffer, 0, VK_WHOLE_SIZE},
                                               {f.scene.material_buffer.buffer, 0, VK_WHOLE_SIZE}};
    std::vector<VkWriteDescriptorSet> writes;
    writes.reserve(4 * (n + 1));
    for (size_t i = 0; i <= n; ++i) {
        const int32_t texture = slot.textures[std::min(i, n - 1)];
        images[i] = {s.sampler, f.scene.textures[size_t(texture)].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        writes.push_back(image_write(slot.sets[i], 0, &images[i], nconv_bindings[0]));
        for (uint32_t b = 1; b < 4; ++b) writes.push_back(buffer_write(slot.sets[i], b, &buffers[b - 1], nconv_bindings[b]));
    }
    vk.vkUpdateDescriptorSets(s.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

}  // namespace

// Below 0.6 the map's own ratio decides, above 5/3 it is read green up, and in between the vote
// decides. A ratio of 0.8 reads down with a vote of -1 and up with a vote of 1; a vote of 0 counts
// as up.
bool nconv_reads_green_down(float ratio, float vote) {
    return ratio < 0.6f || (vote < 0.0f && ratio <= 1.6666666f);
}

// Materials using {3, -1, 3, 5} give {3, 5} when both textures have images and no flag excludes
// them. A texture's position here is also its set index and its place among the ratios, so the
// order must not change after the measurement.
std::vector<int32_t> nconv_texture_list(std::span<const int32_t> normal_textures, std::span<const uint8_t> has_image,
                                        std::span<const uint32_t> flags, uint32_t mode) {
    std::vector<int32_t> list;
    if (mode == Nconv_Off) return list;
    std::unordered_map<int32_t, size_t> seen;
    for (const int32_t t : normal_textures) {
        if (t < 0 || size_t(t) >= has_image.size() || !has_image[size_t(t)]) continue;
        if (mode != Nconv_All && size_t(t) < flags.size() && (flags[size_t(t)] & 1u)) continue;
        if (seen.emplace(t, list.size()).second) list.push_back(t);
    }
    return list;
}

// For normal textures {3, -1, 3, 5} and the list {3, 5} the map is {0, -1, 0, 1}. With bit 1 set
// on texture 5 the last entry becomes -2 outside mode All, although that texture is still
// measured.
std::vector<int32_t> nconv_material_map(std::span<const int32_t> normal_textures, std::span<const int32_t> list,
                                        std::span<const uint32_t> flags, uint32_t mode) {
    std::vector<int32_t> map;
    map.reserve(normal_textures.size());
    for (const int32_t t : normal_textures) {
        const auto at = std::find(list.begin(), list.end(), t);
        if (t < 0 || at == list.end()) {
            map.push_back(-1);
        } else if (mode != Nconv_All && size_t(t) < flags.size() && (flags[size_t(t)] & 2u)) {
            map.push_back(-2);
        } else {
            map.push_back(int32_t(at - list.begin()));
        }
    }
    return map;
}

// A map 2048 wide with 12 levels gives level 3, since 2048, 1024 and 512 are all above 256; with 2
// levels it stops at 1. A level count of 0 is treated as one level instead of wrapping, and the
// bound of 31 keeps the shift within 32 bits.
uint32_t nconv_mip_level(uint32_t width, uint32_t levels) {
    const uint32_t last = levels > 0 ? levels - 1 : 0;
    uint32_t level = 0;
    while (level < last && level < 31 && (width >> level) > 256) ++level;
    return level;
}

// A texture takes 256 partials and one ratio at 8 bytes each, and 257 * 8 = 2056; the last 8 bytes
// are for the vote.
uint64_t nconv_results_bytes(int64_t capacity) { return uint64_t(capacity) * 2056 + 8; }

Vk_Error normal_convention_ensure(Normal_Convention& s, const Device& device, Gpu_Allocator& allocator) {
    if (s.pipeline && s.device == &device) return Vk_Error::None;
    // Clears what a failed attempt or another device left behind. The device and allocator are
    // stored right after it, before anything is made, because a later release needs them to
    // destroy a half-built state.
    normal_convention_release(s);
    s.device = &device;
    s.allocator = &allocator;
    Vk_Error e = create_compute_layout(device, nconv_bindings, sizeof(Nconv_Push), s.set_layout, s.layout);
    if (e != Vk_Error::None) return e;
    if ((e = create_sampler(device, Sampler_Desc{.max_lod = 1000.0f}, s.sampler)) != Vk_Error::None) return e;
    return create_compute_pipeline(device, "normal_convention.comp", s.layout, VK_NULL_HANDLE, s.pipeline);
}

void nconv_slot_free(Normal_Convention& s, Nconv_Slot& slot) {
    if (!s.device) return;
    if (slot.pool) vk.vkDestroyDescriptorPool(s.device->device, slot.pool, nullptr);
    if (s.allocator) {
        gpu_buffer_destroy(*s.allocator, slot.results);
        gpu_buffer_destroy(*s.allocator, slot.material_map);
    }
    // The reset puts `measured` and the capacities back to 0, so read_back passes over the slot
    // and slot_fit makes it anew.
    slot = Nconv_Slot{};
}

void normal_convention_release(Normal_Convention& s) {
    if (s.device) {
        nconv_slot_free(s, s.slots[0]);
        nconv_slot_free(s, s.slots[1]);
        const VkDevice d = s.device->device;
        if (s.pipeline) vk.vkDestroyPipeline(d, s.pipeline, nullptr);
        if (s.sampler) vk.vkDestroySampler(d, s.sampler, nullptr);
        if (s.layout) vk.vkDestroyPipelineLayout(d, s.layout, nullptr);
        if (s.set_layout) vk.vkDestroyDescriptorSetLayout(d, s.set_layout, nullptr);
    }
    s = Normal_Convention{};
}

void nconv_record(VkCommandBuffer cb, Normal_Convention& s, Forward_Pass& f, Render_Context& c,
                  const Request_View& request) {
    const Forward_Scene& scene = f.scene;
    if (!f.device || !scene.uploaded || !scene.material_buffer.buffer || request.materials.empty()) return;
    const uint32_t mode = f.device->options.normal_convention;
    if (!s.pipeline) {
        // A failure is remembered until the state is released, so the pipeline is not attempted
        // again on every call.
        if (s.failed || mode == Nconv_Off) return;
        if (const Vk_Error e = normal_convention_ensure(s, *f.device, *f.allocator); e != Vk_Error::None) {
            log_stream_fmt(log_warn, "[WARN] normal maps: the measurement cannot be made ({}); maps are read as "
                           "stored\n", vk_error_name(e));
            normal_convention_release(s);
            // Set after the release, which would have cleared it.
            s.failed = true;
            return;
        }
    }
    // Has to come before the slot switch below, as it reads the slot that is current now.
    read_back(s, c, mode);

    // The texture set and the apply keys.
    const std::vector<int32_t> normal_textures = normal_textures_of(request);
    const std::vector<uint32_t> flags = descriptor_flags_of(request);
    const uint64_t id = request.header.geometry_id ? request.header.geometry_id : request.header.scene_id;
    uint64_t key = wire::fnv1a64_u64(wire::FNV_OFFSET_BASIS, id);
    // A texture made again after a new upload can get the handle of the one
    // it replaces: the scene id joins the key, so that a new scene of the
    // same geometry is measured again.
    key = wire::fnv1a64_u64(key, request.header.scene_id);
    // The descriptor sets are written only along with a new measurement. If the material buffer or
    // an image were replaced without a change of key, the sets would still name the old handles.
    key = wire::fnv1a64_u64(key, uint64_t(reinterpret_cast<uintptr_t>(scene.material_buffer.buffer)));
    key = wire::fnv1a64_u64(key, uint64_t(request.materials.size()));
    key = wire::fnv1a64_u64(key, mode);
    for (const int32_t t : normal_textures) {
        key = wire::fnv1a64_u64(key, uint64_t(int64_t(t)));
        const bool gpu = t >= 0 && size_t(t) < scene.textures.size();
        const uint64_t image = gpu ? uint64_t(reinterpret_cast<uintptr_t>(scene.textures[size_t(t)].image)) : 0;
        key = wire::fnv1a64_u64(key, image);
        key = wire::fnv1a64_u64(key, t >= 0 && size_t(t) < flags.size() ? flags[size_t(t)] : 0);
    }
    // The texture key is part of this one, so a new measurement is followed by an apply. A new
    // material generation changes this key alone, and the verdicts already in the slot are used
    // again.
    const uint64_t apply_key =
        wire::fnv1a64_u64(wire::fnv1a64_u64(wire::FNV_OFFSET_BASIS, key), scene.material_generation);
    const int64_t materials = int64_t(request.materials.size());

    if (key != s.texture_set_key) {
        s.texture_set_key = key;
        std::vector<uint8_t> has_image(scene.textures.size());
        for (size_t i = 0; i < scene.textures.size(); ++i) has_image[i] = scene.textures[i].view != VK_NULL_HANDLE;
        const std::vector<int32_t> list = nconv_texture_list(normal_textures, has_image, flags, mode);
        const uint32_t next = (s.current + 1) % 2;
        Nconv_Slot& slot = s.slots[next];
        if (slot_fit(s, slot, int64_t(list.size()), materials)) {
            s.current = next;
            slot.measured = int64_t(list.size());
            slot.read = false;
            slot.textures = list;
            if (!list.empty()) {
                const std::vector<int32_t> map = nconv_material_map(normal_textures, list, flags, mode);
                // The map has one 4-byte entry per material, which slot_fit has made room for. The
                // flush matters where the memory is not host-coherent.
                std::memcpy(slot.material_map.allocation.mapped, map.data(), map.size() * 4);
                allocation_flush(*s.allocator, slot.material_map.allocation);
                write_sets(s, slot, f);
                // Shows the shader the map the CPU has just written, and holds new writes back
                // until earlier compute reads are done.
                memory_barrier(cb, VK_PIPELINE_STAGE_2_HOST_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                               VK_ACCESS_2_HOST_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT,
                               VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                               VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
                vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s.pipeline);
                const uint32_t base = nconv_partials * uint32_t(slot.texture_capacity);
                const uint32_t n = uint32_t(list.size());
                for (uint32_t i = 0; i < n; ++i) {
                    const Gpu_Image& image = scene.textures[size_t(list[i])];
                    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s.layout, 0, 1, &slot.sets[i], 0,
                                               nullptr);
                    push(cb, s, {{0, i, nconv_mip_level(image.width, std::max(1u, image.mip_levels)),
                                  uint32_t(materials), 0, 0, 0, 0}});
                    // 16 * 16 is 256 groups, one per partial entry of this texture, so these
                    // numbers are tied to nconv_partials and to the buffer size.
                    vk.vkCmdDispatch(cb, 16, 16, 1);
                }
                vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s.layout, 0, 1, &slot.sets[n], 0,
                                           nullptr);
                compute_barrier(cb);
                push(cb, s, {{2, 0, n, 0, base, 0, 0, 0}});
                // Rounds up in steps of 64: 64 textures take 1 group and 65 take 2.
                vk.vkCmdDispatch(cb, (n + 63) / 64, 1, 1);
                compute_barrier(cb);
                push(cb, s, {{3, 0, n, 0, base, 0, 0, 0}});
                vk.vkCmdDispatch(cb, 1, 1, 1);
            }
        } else {
            slot.measured = 0;
        }
    } else if (apply_key == s.apply_key) {
        return;
    }

    // Apply: word 15 of every material record from the current verdicts.
    s.apply_key = apply_key;
    const Nconv_Slot& slot = s.slots[s.current];
    // With nothing measured the records are left as they are. The map holds one entry per
    // material, so a slot made for fewer materials would be read past its end.
    if (slot.measured <= 0 || slot.material_capacity < materials) return;
    // An upload may just have copied into the records, earlier draws may still read them, and the
    // verdicts may come from the step recorded above; all of that has to finish first.
    memory_barrier(cb,
                   VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                       VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT |
                       VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s.pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s.layout, 0, 1, &slot.sets[size_t(slot.measured)],
                               0, nullptr);
    push(cb, s,
         {{1, 0, 0, uint32_t(materials), 192, nconv_material_word,
           nconv_partials * uint32_t(slot.texture_capacity), uint32_t(slot.measured)}});
    vk.vkCmdDispatch(cb, (uint32_t(materials) + 63) / 64, 1, 1);
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                       VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
}

}  // namespace tarnwick::render
