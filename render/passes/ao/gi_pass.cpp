/*
 * Keeps one mapped buffer in step with the scene and the request, so that unchanged frames write
 * nothing. Two keys guard it: one for the header and the ground entry, one for the albedo table
 * between them. gi_prepare first settles the buffer's size, then compares each key and rewrites
 * the part that differs. Remaking the buffer clears both written flags, which forces both parts to
 * be filled again.
 */
#include "passes/ao/gi_pass.h"

#include <cstring>
#include <vector>

#include "passes/ao/ao.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "passes/gi/gi_params.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {

namespace {

// The base-colour averages the upload read back, one u32 a texture.
std::vector<uint32_t> texture_averages(const Forward_Scene& s) {
    const auto* mapped = static_cast<const uint8_t*>(s.texture_average_buffer.allocation.mapped);
    if (!mapped) return {};
    // The count is held to what the buffer has room for: 10 textures over a 32-byte buffer give 8
    // averages.
    const size_t count = std::min<size_t>(s.textures.size(), s.texture_average_buffer.size / 4);
    std::vector<uint32_t> out(count);
    if (count) std::memcpy(out.data(), mapped, count * 4);
    return out;
}

}  // namespace

uint64_t gi_scene_key(uint64_t scene_id, uint64_t geometry_id, uint64_t material_generation, size_t batches) {
    // Four 64-bit words leave no padding, so the hash depends on the values alone.
    const uint64_t words[4] = {scene_id, geometry_id, material_generation, uint64_t(batches)};
    return wire::fnv1a64(wire::FNV_OFFSET_BASIS, reinterpret_cast<const unsigned char*>(words), sizeof words);
}

Vk_Error gi_prepare(Gi_Pass& gi, const Ao_Pass& ao, Forward_Pass& f, Render_Context& c, const Request_View& request,
                    const Gi_Frame& frame) {
    // Stored before the early return, so the flag is current even when no buffer is made.
    gi.traced = frame.traced;
    if (!ao.device || !ao.traced_tier || !c.allocator) return Vk_Error::None;
    const Forward_Scene& scene = f.scene;
    // A scene without batches still gets one table entry, so the ground's entry is at 34 + n in
    // every case.
    const size_t n = std::max<size_t>(scene.batches.size(), 1);
    const size_t entries = n + gi_fixed_entries;
    if (!gi.buffer.buffer || gi.capacity != entries || gi.allocator != c.allocator) {
        wait_in_flight(c);
        // The buffer goes back to the allocator it came from, which may differ from the context's.
        if (gi.allocator) gpu_buffer_destroy(*gi.allocator, gi.buffer);
        // If the allocation below fails, the zero capacity matches no entry count and the next
        // call tries again.
        gi.capacity = 0;
        gi.header_written = gi.albedo_written = false;
        gi.allocator = c.allocator;
        if (const Vk_Error e = alloc_buffer(*c.allocator, gi.buffer, entries * gi_entry_bytes,
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, false, false);
            e != Vk_Error::None)
            return e;
        gi.capacity = entries;
    }
    auto* mapped = static_cast<uint8_t*>(gi.buffer.allocation.mapped);
    if (!mapped) return Vk_Error::Out_Of_Device_Memory;

    const Environment& env = f.ibl.environment;
    Gi_Inputs inputs;
    inputs.z_up = request.header.camera.up_axis != 0;
    inputs.traced = frame.traced;
    inputs.environment.valid = env.valid;
    inputs.environment.has_sun = env.has_sun;
    inputs.environment.sun_direction = env.sun_direction;
    inputs.lights = f.light_list.lights();
    inputs.ground_albedo = frame.ground_albedo;
    bool written = false;
    const uint64_t header_key = gi_header_key(request, inputs);
    if (!gi.header_written || header_key != gi.header_key) {
        wait_in_flight(c);
        const std::vector<uint8_t> header = gi_header_bytes(request, inputs);
        std::memcpy(mapped, header.data(), header.size());
        const auto ground = gi_ground_bytes(inputs.ground_albedo);
        // The ground's place moves with n, but a new n also remakes the buffer, so no old copy is
        // left behind. With 3 batches it is entry 37.
        std::memcpy(mapped + (34 + n) * gi_entry_bytes, ground.data(), ground.size());
        gi.header_key = header_key;
        gi.header_written = true;
        ++gi.header_writes;
        written = true;
    }
    const uint64_t albedo_key =
        gi_scene_key(scene.scene_id, scene.geometry_id, scene.material_generation, scene.batches.size());
    // The batch count is part of the key, so going from 0 to 1 batches refills the table although
    // the capacity stays the same.
    if (!gi.albedo_written || albedo_key != gi.albedo_key) {
        wait_in_flight(c);
        std::vector<Gi_Batch> batches(scene.batches.size());
        for (size_t i = 0; i < batches.size(); ++i)
            batches[i] = {scene.batches[i].material, scene.batches[i].first_index};
        const std::vector<uint32_t> averages = texture_averages(scene);
        const std::vector<Gi_Part> parts = gi_parts_of(batches, request.materials, request.textures, averages);
        const std::vector<uint8_t> albedo = gi_albedo_bytes(parts);
        std::memcpy(mapped + 34 * gi_entry_bytes, albedo.data(), albedo.size());
        gi.albedo_key = albedo_key;
        gi.albedo_written = true;
        ++gi.albedo_writes;
        written = true;
    }
    if (written) allocation_flush(*gi.allocator, gi.buffer.allocation);
    return Vk_Error::None;
}

void gi_destroy(Gi_Pass& gi) {
    if (gi.allocator) gpu_buffer_destroy(*gi.allocator, gi.buffer);
    // The reset clears the allocator, so a second call destroys nothing.
    gi = Gi_Pass{};
}

}  // namespace tarnwick::render
