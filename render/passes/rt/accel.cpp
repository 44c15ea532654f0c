/*
 * Decides, frame by frame, what ray-tracing structures the scene needs, and builds or frees them.
 * `accel_build` gathers the facts, `accel_plan` turns them into one step, and a full build records
 * the objects' bottom levels and the floor's into one command buffer before the top level over
 * them. Instances refer to bottom levels by device address, so those structures must exist before
 * `write_instances` runs, and `build_top` then submits the whole buffer and waits. Handles,
 * storage, scratch and the keys of the last build live in `Accel_State`. `built` is set only after
 * that wait succeeds, and `accel_top_level` hands out nothing until then.
 */
#include "passes/rt/accel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward_scene/forward_scene.h"

namespace tarnwick::render {

namespace {

constexpr uint32_t instance_facing_cull_disable = 0x1;  // VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR
constexpr uint32_t instance_force_opaque = 0x4;         // VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR

// Unit vector of `v`, or +Y when the length is zero, infinite or NaN; writing the test as `!(l >
// 0)` is what catches NaN.
std::array<float, 3> normalised(std::array<float, 3> v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(l > 0.0f) || !std::isfinite(l)) return {0.0f, 1.0f, 0.0f};
    return {v[0] / l, v[1] / l, v[2] / l};
}
std::array<float, 3> cross(std::array<float, 3> a, std::array<float, 3> b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Takes the length from `a`, so `b` must be at least as long. The negated equality makes a NaN on
// either side a mismatch, while 0 and -0 match.
bool same_floats(std::span<const float> a, std::span<const float> b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Vulkan requires the buffer to have been created with the shader device address usage; the
// buffers allocated here for builds request it for that reason.
uint64_t device_address(const Device& d, VkBuffer buffer) {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = buffer;
    return vk.vkGetBufferDeviceAddress(d.device, &info);
}

// This address is what an instance record stores in `reference` to name its bottom level.
uint64_t structure_address(const Device& d, VkAccelerationStructureKHR s) {
    VkAccelerationStructureDeviceAddressInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    info.accelerationStructure = s;
    return vk.vkGetAccelerationStructureDeviceAddressKHR(d.device, &info);
}

// The structure lives inside the storage buffer, so it goes first and its memory second. A null
// handle is skipped, which lets this run on a structure whose creation stopped after the storage
// was allocated.
void destroy_structure(const Device& d, Gpu_Allocator& a, VkAccelerationStructureKHR& s, Gpu_Buffer& storage) {
    if (s) vk.vkDestroyAccelerationStructureKHR(d.device, s, nullptr);
    s = VK_NULL_HANDLE;
    gpu_buffer_destroy(a, storage);
}

// Frees what the state holds and resets it to defaults, which also clears `built` and both keys so
// that the next plan cannot match them. `objects` and `object_storage` must have equal length,
// since one index walks both. With no device or allocator only the reset happens.
void destroy_state(const Device* d, Gpu_Allocator* a, Accel_State& st) {
    if (d && a) {
        destroy_structure(*d, *a, st.top, st.top_storage);
        for (size_t i = 0; i < st.objects.size(); ++i)
            destroy_structure(*d, *a, st.objects[i], st.object_storage[i]);
        destroy_structure(*d, *a, st.floor, st.floor_storage);
        gpu_buffer_destroy(*a, st.floor_geometry);
        gpu_buffer_destroy(*a, st.instances);
        gpu_buffer_destroy(*a, st.scratch);
    }
    st = Accel_State{};
}

// Scratch room of at least `size` bytes at the device's alignment; the
// buffer grows only when it must.
Vk_Error ensure_scratch(const Device& d, Gpu_Allocator& a, Accel_State& st, uint64_t size, uint64_t& address) {
    // At least 1, because the rounding below divides by it.
    const uint64_t align = std::max<uint64_t>(d.acceleration_properties.minAccelerationStructureScratchOffsetAlignment, 1);
    if (!st.scratch.buffer || st.scratch.size < size + align) {
        gpu_buffer_destroy(a, st.scratch);
        if (const Vk_Error e = alloc_buffer(a, st.scratch, size + align,
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                            false, false, true);
            e != Vk_Error::None)
            return e;
    }
    const uint64_t base = device_address(d, st.scratch.buffer);
    // Rounds the base up to the alignment: with 256, a base of 1000 becomes (1000 + 255) / 256 *
    // 256 = 1024. The extra `align` bytes in the allocation cover the part skipped, so `size`
    // bytes still remain after the rounded address.
    address = (base + align - 1) / align * align;
    return Vk_Error::None;
}

// Makes finished build writes visible to two kinds of later work: further builds, which reuse the
// scratch memory and, for the top level, read the bottom levels; and fragment shaders that trace
// against the result.
void build_barrier(VkCommandBuffer cb) {
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    barrier.srcAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR |
                            VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR | VK_ACCESS_2_SHADER_READ_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &barrier;
    vk.vkCmdPipelineBarrier2(cb, &dep);
}

// Opaque triangles of 32-bit positions (12 bytes apart) and 32-bit indices at
// the two device addresses.
VkAccelerationStructureGeometryKHR opaque_triangles(uint64_t positions, uint32_t highest_vertex, uint64_t indices) {
    VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    g.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    g.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    auto& t = g.geometry.triangles;
    t.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
    t.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    t.vertexData.deviceAddress = positions;
    t.vertexStride = 12;
    // Vulkan wants the highest vertex index here, not the vertex count.
    t.maxVertex = highest_vertex;
    t.indexType = VK_INDEX_TYPE_UINT32;
    t.indexData.deviceAddress = indices;
    return g;
}

// One structure of `type` from the geometries and their ranges: storage,
// the structure, scratch and the recorded build.
Vk_Error build_structure(VkCommandBuffer cb, const Device& d, Gpu_Allocator& a, Accel_State& st,
                         VkAccelerationStructureTypeKHR type, std::span<const VkAccelerationStructureGeometryKHR> geometries,
                         std::span<const VkAccelerationStructureBuildRangeInfoKHR> ranges,
                         VkAccelerationStructureKHR& out, Gpu_Buffer& storage) {
    // The build pairs geometry i with range i, so the two lists must have the same length.
    if (geometries.empty() || geometries.size() != ranges.size()) return Vk_Error::Bad_Format;
    VkAccelerationStructureBuildGeometryInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = type;
    info.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = uint32_t(geometries.size());
    info.pGeometries = geometries.data();
    // The size query takes the largest primitive count per geometry, in the same order as
    // `geometries`. These are the exact counts of the build that follows, so the sizes fit this
    // build and not a bigger one.
    std::vector<uint32_t> counts;
    for (const auto& r : ranges) counts.push_back(r.primitiveCount);
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    vk.vkGetAccelerationStructureBuildSizesKHR(d.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info,
                                               counts.data(), &sizes);
    Vk_Error e = alloc_buffer(a, storage, std::max<uint64_t>(sizes.accelerationStructureSize, 1),
                              VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                  VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                              false, false, true);
    // From here on an error return leaves whatever was already made in `out` and `storage`.
    // Nothing is undone here: the caller owns both and must destroy them.
    if (e != Vk_Error::None) return e;
    VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    create.buffer = storage.buffer;
    create.size = sizes.accelerationStructureSize;
    create.type = type;
    if ((e = vk_check(vk.vkCreateAccelerationStructureKHR(d.device, &create, nullptr, &out),
                      Vk_Error::Out_Of_Device_Memory)) != Vk_Error::None)
        return e;
    uint64_t scratch = 0;
    if ((e = ensure_scratch(d, a, st, sizes.buildScratchSize, scratch)) != Vk_Error::None) return e;
    info.dstAccelerationStructure = out;
    info.scratchData.deviceAddress = scratch;
    // The command takes one pointer to a range array per build info, hence the address of a
    // pointer for the single build.
    const VkAccelerationStructureBuildRangeInfoKHR* range_list = ranges.data();
    vk.vkCmdBuildAccelerationStructuresKHR(cb, 1, &info, &range_list);
    // Builds share the scratch buffer: each waits for the one before.
    build_barrier(cb);
    return Vk_Error::None;
}

// Fills the instance buffer from the structures now in `st`. `ranges` must be the list the objects
// were built from, in the same order, because `accel_instances` matches references, placements and
// ranges by index. The buffer is overwritten in place when it is large enough, so submissions that
// read it must have finished first; `accel_build` waits for them before coming here.
Vk_Error write_instances(const Device& d, Gpu_Allocator& a, Accel_State& st, const Forward_Scene& scene,
                         const std::vector<std::vector<Accel_Range>>& ranges) {
    std::vector<uint64_t> references;
    for (VkAccelerationStructureKHR s : st.objects) references.push_back(structure_address(d, s));
    const std::vector<Accel_Instance> instances = accel_instances(
        scene.object_records, references, ranges, st.floor ? structure_address(d, st.floor) : 0);
    // 64 bytes a record: three objects and a floor need 256.
    const uint64_t bytes = uint64_t(instances.size()) * sizeof(Accel_Instance);
    if (!st.instances.buffer || st.instances.size < bytes) {
        gpu_buffer_destroy(a, st.instances);
        const Vk_Error e = alloc_buffer(a, st.instances, std::max<uint64_t>(bytes, sizeof(Accel_Instance)),
                                        VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                            VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR,
                                        true, false, false);
        if (e != Vk_Error::None) return e;
    }
    // The records are written by the CPU, so a buffer without a mapping is of no use and is
    // reported as a memory failure.
    if (!st.instances.allocation.mapped) return Vk_Error::Out_Of_Device_Memory;
    std::memcpy(st.instances.allocation.mapped, instances.data(), size_t(bytes));
    allocation_flush(a, st.instances.allocation);
    st.instance_count = uint32_t(instances.size());
    return Vk_Error::None;
}

// The top level over the instances, submitted and waited for.
Vk_Error build_top(Render_Context& c, const Device& d, Gpu_Allocator& a, Accel_State& st) {
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.data.deviceAddress = device_address(d, st.instances.buffer);
    // For instance geometry the primitive count is the number of instances.
    VkAccelerationStructureBuildRangeInfoKHR range{st.instance_count, 0, 0, 0};
    Vk_Error e = build_structure(c.command_buffer, d, a, st, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR,
                                 {&geometry, 1}, {&range, 1}, st.top, st.top_storage);
    // In a full build this submission also carries the bottom-level builds recorded earlier in the
    // same command buffer; the barrier after each of them orders them before the top level.
    if (e == Vk_Error::None) e = submit_and_wait(c);
    return e;
}

// One tiny bottom-level build recorded and thrown away, so that the
// driver's build path is ready before the first real scene.
void warm_up(const Device& d, Gpu_Allocator& a) {
    // Uses its own pool and a local `Accel_State`, so neither the frame's command buffer nor the
    // scene's structures are touched. Failures are not reported: a warm-up that stops early only
    // loses its benefit.
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = d.queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    if (vk.vkCreateCommandPool(d.device, &pool_info, nullptr, &pool) != VK_SUCCESS) return;
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    Gpu_Buffer triangle;
    Accel_State scratch_state;
    if (vk.vkAllocateCommandBuffers(d.device, &alloc, &cb) == VK_SUCCESS &&
        alloc_buffer(a, triangle, 36,
                     VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                         VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR,
                     true, false, false) == Vk_Error::None &&
        triangle.allocation.mapped) {
        const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::memcpy(triangle.allocation.mapped, corners, sizeof corners);
        allocation_flush(a, triangle.allocation);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (vk.vkBeginCommandBuffer(cb, &begin) == VK_SUCCESS) {
            VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
            geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
            geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
            auto& t = geometry.geometry.triangles;
            t.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
            t.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
            t.vertexData.deviceAddress = device_address(d, triangle.buffer);
            t.vertexStride = 12;
            t.maxVertex = 2;
            // Without indices the three vertices are taken in order, so one primitive uses
            // vertices 0 to 2.
            t.indexType = VK_INDEX_TYPE_NONE_KHR;
            const VkAccelerationStructureBuildRangeInfoKHR range{1, 0, 0, 0};
            VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
            Gpu_Buffer storage;
            // The result is ignored, since the structure is destroyed below whether or not the
            // build was recorded.
            build_structure(cb, d, a, scratch_state, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, {&geometry, 1},
                            {&range, 1}, structure, storage);
            vk.vkEndCommandBuffer(cb);
            // The command buffer is never submitted, so the device never runs the build and there
            // is no fence to wait for.
            destroy_structure(d, a, structure, storage);
        }
    }
    // Releases the scratch buffer that `build_structure` left in the local state.
    destroy_state(&d, &a, scratch_state);
    gpu_buffer_destroy(a, triangle);
    // Destroying the pool also frees the command buffer allocated from it.
    vk.vkDestroyCommandPool(d.device, pool, nullptr);
}

}  // namespace

// Placements are not part of the key; they are compared on their own in `accel_plan`, which is how
// a moved object avoids a full build.
bool same_accel_key(const Accel_Key& a, const Accel_Key& b) {
    return a.geometry == b.geometry && a.ground_mode == b.ground_mode && same_floats(a.floor_centre, b.floor_centre) &&
           same_floats(a.floor_normal, b.floor_normal) && a.floor_half_size == b.floor_half_size;
}

uint64_t accel_geometry_key(const Request_View& request) {
    return request.header.geometry_id ? request.header.geometry_id : request.header.scene_id;
}

// Rounding up to a power of two keeps small changes of extent from forcing a rebuild: 5 and 7 both
// give 8, since log2(5) is about 2.32 and rounds up to 3, while 4 stays 4. Infinity gives 0 as
// well.
float floor_half_size_class(float size) {
    if (!(size > 0.0f) || !std::isfinite(size)) return 0.0f;
    return std::exp2(std::ceil(std::log2(size)));
}

Accel_Key accel_build_key(const Request_View& request, const Ground_Plan& plan) {
    Accel_Key k;
    k.geometry = accel_geometry_key(request);
    k.ground_mode = uint32_t(plan.mode);
    // In the other modes the floor fields keep their zero defaults, so a plan whose point or
    // extent varies there does not change the key.
    if (plan.mode == Ground_Mode::Presentation_Floor) {
        k.floor_centre = plan.point;
        k.floor_normal = plan.normal;
        k.floor_half_size = floor_half_size_class(plan.extent);
    }
    return k;
}

std::array<float, 12> floor_quad_vertices(const Ground_Plan& plan) {
    const std::array<float, 3> n = normalised(plan.normal);
    // The helper axis must not be nearly parallel to the normal, or the cross product would shrink
    // towards zero and give no usable tangent.
    const std::array<float, 3> aux = std::abs(n[1]) > 0.9f ? std::array<float, 3>{1, 0, 0} : std::array<float, 3>{0, 1, 0};
    const std::array<float, 3> t1 = normalised(cross(aux, n));
    const std::array<float, 3> t2 = cross(n, t1);
    // Has to be the same size class that `accel_build_key` stores; otherwise the quad could change
    // size without the key noticing. With normal (0, 1, 0) and extent 5, s is 8, the tangents are
    // (0, 0, 1) and (1, 0, 0), and the corners run from point + (-8, 0, -8) to point + (8, 0, 8).
    const float s = floor_half_size_class(plan.extent);
    std::array<float, 12> v{};
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k < 3; ++k)
            v[size_t(corner * 3 + k)] =
                plan.point[size_t(k)] + s * (signs[corner][0] * t1[size_t(k)] + signs[corner][1] * t2[size_t(k)]);
    return v;
}

std::vector<std::vector<Accel_Range>> accel_object_ranges(std::span<const Batch_Span> batches,
                                                          std::span<const uint32_t> first_batch,
                                                          uint64_t index_count) {
    // An empty per-object list still yields one object, which then covers the batches from the
    // first to the last.
    const size_t objects = std::max<size_t>(first_batch.size(), 1);
    std::vector<std::vector<Accel_Range>> out(objects);
    const uint32_t batch_count = uint32_t(batches.size());
    for (size_t o = 0; o < objects; ++o) {
        // First batches beyond the list are clamped to its end. With first batches {0, 2} and five
        // batches, object 0 gets batches 0 and 1, and object 1 gets 2 to 4.
        const uint32_t begin = o < first_batch.size() ? std::min(first_batch[o], batch_count) : 0;
        const uint32_t end = first_batch.empty() ? batch_count
                             : o + 1 < first_batch.size() ? std::min(first_batch[o + 1], batch_count)
                                                          : batch_count;
        // Indices become triangles and a byte offset: a batch of 300 indices starting at index 600
        // gives 100 triangles at byte 2400.
        for (uint32_t b = begin; b < end; ++b)
            out[o].push_back({batches[b].index_count / 3, batches[b].first_index * 4});
        // An object is never left without a range, because `build_structure` rejects an empty
        // geometry list. The zero-triangle range keeps the object's place, so indices still line
        // up with the instances.
        if (out[o].empty())
            out[o].push_back({first_batch.empty() ? uint32_t(std::min<uint64_t>(index_count / 3, UINT32_MAX)) : 0u, 0});
    }
    return out;
}

std::vector<Accel_Instance> accel_instances(std::span<const Gpu_Object> objects, std::span<const uint64_t> references,
                                            std::span<const std::vector<Accel_Range>> ranges,
                                            uint64_t floor_reference) {
    std::vector<Accel_Instance> out;
    for (size_t i = 0; i < references.size(); ++i) {
        Accel_Instance inst;
        static constexpr float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        // An object without a record is placed by the identity.
        std::copy_n(i < objects.size() ? objects[i].model : identity, 12, inst.transform);
        bool triangles = false;
        if (i < ranges.size())
            for (const Accel_Range& r : ranges[i]) triangles = triangles || r.primitive_count > 0;
        // The low 24 bits hold the index and the high 8 the mask, so object 5 with triangles gives
        // 0x01000005. A ray skips an instance when its mask and the ray's cull mask share no bit,
        // so mask 0 hides an object from rays entirely.
        inst.custom_index_and_mask = (uint32_t(i) & 0xFFFFFFu) | (uint32_t(triangles ? 1 : 0) << 24);
        // The flags take the high 8 bits; the low 24, the shader table offset, stay 0.
        inst.offset_and_flags = instance_facing_cull_disable << 24;
        inst.reference = references[i];
        out.push_back(inst);
    }
    // The floor's own mask bit lets a ray choose: cull mask 1 meets objects only, 2 the floor
    // only, 3 both. Its packed word is 0x02FFFFFF.
    if (floor_reference) {
        Accel_Instance inst;
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        std::copy_n(identity, 12, inst.transform);
        inst.custom_index_and_mask = accel_floor_index | (2u << 24);
        inst.offset_and_flags = (instance_facing_cull_disable | instance_force_opaque) << 24;
        inst.reference = floor_reference;
        out.push_back(inst);
    }
    return out;
}

bool rt_structures_wanted(const Request_View& request, const Helper_Options& options) {
    const wire::RenderSettings& s = request.header.settings;
    if (options.ao_traced == true) return true;
    uint32_t raster = s.raster_effects;
    // Counts occlusion as rasterised in a local copy, leaving the other three effects to decide.
    // Raster bits 0xE become 0xF here and go on to the global illumination test; with the option
    // unset, 0xE already asks for the structures.
    if (options.ao_traced == false) raster |= 1u;
    if ((raster & 0xFu) != 0xFu) return true;
    const bool gi = options.traced_gi ? *options.traced_gi : (s.heavy_effects & 16u) != 0;
    // These conditions mirror those in `traced_gi_enabled`, minus the ones known only later
    // (pipeline, structures, environment). Change both together, or structures are built for an
    // effect that does not run, or are absent for one that could.
    return gi && !(s.flags & 16u) && !splats_only(request) && s.ao_intensity > 0.0f && s.ao_samples != 0 &&
           ao_world_radius(request) > 0.0f;
}

bool traced_gi_enabled(const Request_View& request, const Helper_Options& options, bool gi_pipeline,
                       bool structures_ready, bool environment_valid) {
    const wire::RenderSettings& s = request.header.settings;
    if (options.traced_gi == false) return false;
    // Tested before the option's "on" is honoured, so forcing the effect on cannot run it without
    // its pipeline, structures or environment.
    if (!gi_pipeline || !structures_ready || !environment_valid) return false;
    // The negated comparisons also turn the effect off for a NaN intensity or radius.
    if ((s.flags & 16u) || splats_only(request) || !(s.ao_intensity > 0.0f) || s.ao_samples == 0 ||
        !(ao_world_radius(request) > 0.0f))
        return false;
    return options.traced_gi ? true : (s.heavy_effects & 16u) != 0;
}

// The order of the tests matters: the reasons to hold nothing come first, then the unwanted case,
// and the keys are compared only once a build is possible.
Accel_Step accel_plan(const Accel_Facts& f, const Request_View& request, const Accel_Key& key) {
    const uint32_t flags = request.header.settings.flags;
    if (!f.traces_rays) return Accel_Step::Destroy;
    if (!(flags & 1u) && !(flags & (1u << 17))) return Accel_Step::Destroy;
    if (flags & (1u << 27)) return Accel_Step::Destroy;
    // A frame that does not need the structures keeps them for a later one, unless they belong to
    // other geometry. The stored keys stay as they were, so a wanted frame after that still
    // notices changed placements or a changed floor.
    if (!f.wanted) return f.built && f.built_key.geometry != key.geometry ? Accel_Step::Destroy : Accel_Step::Keep;
    // Fewer than three indices make no triangle.
    if (!f.buffers || f.index_count <= 2) return Accel_Step::Destroy;
    if (f.built && same_accel_key(f.built_key, key))
        return f.built_transform_key == request.placements_hash ? Accel_Step::Keep : Accel_Step::Top_Level;
    return Accel_Step::Full;
}

// The device, allocator and `warmed` sit outside the state and survive, so the warm-up is not
// repeated after a rebuild.
void accel_destroy(Rt_Scene& rt) {
    destroy_state(rt.device, rt.allocator, rt.state);
}

VkAccelerationStructureKHR accel_top_level(const Rt_Scene& rt) { return rt.state.built ? rt.state.top : VK_NULL_HANDLE; }

Vk_Error accel_build(Rt_Scene& rt, const Device& device, Gpu_Allocator& allocator, Render_Context& c,
                     const Forward_Scene& scene, const Request_View& request, const Ground_Plan& plan) {
    // Handles must be destroyed through the device and allocator that made them, so this comes
    // before the pointers are replaced.
    if (rt.device && (rt.device != &device || rt.allocator != &allocator)) accel_destroy(rt);
    // Only pointers are kept, so the device and allocator must outlive the structures:
    // `accel_destroy` uses them later.
    rt.device = &device;
    rt.allocator = &allocator;
    Accel_State& st = rt.state;
    Accel_Facts facts;
    facts.traces_rays = device.report.tier == Tier::Enhanced && device.report.ray_query && device.buffer_device_address;
    facts.wanted = rt_structures_wanted(request, device.options);
    facts.buffers = scene.position_buffer.buffer && scene.index_buffer.buffer;
    // Indices are 4 bytes each.
    facts.index_count = scene.index_buffer.size / 4;
    facts.built = st.built;
    facts.built_key = st.key;
    facts.built_transform_key = st.transform_key;
    const Accel_Key key = accel_build_key(request, plan);
    const Accel_Step step = accel_plan(facts, request, key);
    // Leaves before any wait, so an unchanged scene costs only the comparison.
    if (step == Accel_Step::Keep) return Vk_Error::None;
    if (step == Accel_Step::Destroy) {
        // Waits only when something is held; frames that simply have no ray tracing do not stall.
        if (st.built || st.top || !st.objects.empty()) wait_in_flight(c);
        accel_destroy(rt);
        return Vk_Error::None;
    }
    // The structures may be read by a submission in flight.
    wait_in_flight(c);
    std::vector<Batch_Span> spans;
    for (const Draw_Batch& b : scene.batches) spans.push_back({b.first_index, b.index_count});
    const std::vector<std::vector<Accel_Range>> ranges =
        accel_object_ranges(spans, scene.first_batch, scene.index_buffer.size / 4);
    // The caller gets the error passed in; the result of the extra submission is dropped.
    auto failed = [&](Vk_Error e) {
        // A command buffer left open is still submitted, so that its fence
        // signals and nothing it names is destroyed while it runs.
        if (c.recording) submit_and_wait(c);
        accel_destroy(rt);
        return e;
    };
    // The bottom levels stay as built: only the instance records and the top level depend on the
    // placements.
    if (step == Accel_Step::Top_Level) {
        destroy_structure(device, allocator, st.top, st.top_storage);
        st.built = false;
        Vk_Error e = begin_one_shot(c);
        if (e == Vk_Error::None) e = write_instances(device, allocator, st, scene, ranges);
        if (e == Vk_Error::None) e = build_top(c, device, allocator, st);
        if (e != Vk_Error::None) return failed(e);
        st.transform_key = request.placements_hash;
        st.built = true;
        return Vk_Error::None;
    }
    accel_destroy(rt);
    rt.device = &device;
    rt.allocator = &allocator;
    if (!rt.warmed) {
        warm_up(device, allocator);
        rt.warmed = true;
    }
    st.key = key;
    Vk_Error e = begin_one_shot(c);
    if (e != Vk_Error::None) return failed(e);
    const uint64_t positions = device_address(device, scene.position_buffer.buffer);
    const uint64_t indices = device_address(device, scene.index_buffer.buffer);
    // Positions are 12 bytes each, so 1200 bytes give 100 vertices and a highest index of 99. The
    // lower bound of 1 keeps the subtraction from wrapping.
    const uint32_t highest_vertex = uint32_t(std::max<uint64_t>(scene.position_buffer.size / 12, 1) - 1);
    // Both lists get their full length, filled with nulls, before the first build. If a build
    // fails halfway, the teardown can still walk them together and skip what was never made.
    st.objects.assign(ranges.size(), VK_NULL_HANDLE);
    st.object_storage.assign(ranges.size(), Gpu_Buffer{});
    for (size_t o = 0; o < ranges.size() && e == Vk_Error::None; ++o) {
        std::vector<VkAccelerationStructureGeometryKHR> geometries;
        std::vector<VkAccelerationStructureBuildRangeInfoKHR> build_ranges;
        for (const Accel_Range& r : ranges[o]) {
            // The ranges share the scene's whole vertex and index buffers; only the count and byte
            // offset in the build range tell them apart.
            geometries.push_back(opaque_triangles(positions, highest_vertex, indices));
            build_ranges.push_back({r.primitive_count, r.primitive_offset, 0, 0});
        }
        e = build_structure(c.command_buffer, device, allocator, st, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR,
                            geometries, build_ranges, st.objects[o], st.object_storage[o]);
    }
    if (e == Vk_Error::None && plan.mode == Ground_Mode::Presentation_Floor) {
        // 48 bytes for four corners of three floats, then 24 for six indices; the index address
        // below is therefore `floor + 48`.
        e = alloc_buffer(allocator, st.floor_geometry, 72,
                         VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                             VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR,
                         true, false, false);
        if (e == Vk_Error::None && !st.floor_geometry.allocation.mapped) e = Vk_Error::Out_Of_Device_Memory;
        if (e == Vk_Error::None) {
            const std::array<float, 12> corners = floor_quad_vertices(plan);
            std::memcpy(st.floor_geometry.allocation.mapped, corners.data(), 48);
            std::memcpy(static_cast<uint8_t*>(st.floor_geometry.allocation.mapped) + 48, floor_quad_indices.data(), 24);
            allocation_flush(allocator, st.floor_geometry.allocation);
            const uint64_t floor = device_address(device, st.floor_geometry.buffer);
            // Four corners, so the highest vertex index is 3.
            const VkAccelerationStructureGeometryKHR g = opaque_triangles(floor, 3, floor + 48);
            const VkAccelerationStructureBuildRangeInfoKHR range{2, 0, 0, 0};
            e = build_structure(c.command_buffer, device, allocator, st, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR,
                                {&g, 1}, {&range, 1}, st.floor, st.floor_storage);
        }
    }
    if (e == Vk_Error::None) e = write_instances(device, allocator, st, scene, ranges);
    if (e == Vk_Error::None) e = build_top(c, device, allocator, st);
    if (e != Vk_Error::None) return failed(e);
    st.key = key;
    st.transform_key = request.placements_hash;
    st.built = true;
    return Vk_Error::None;
}

}  // namespace tarnwick::render
