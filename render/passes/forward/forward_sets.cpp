// The material descriptor sets of the uploaded scene: one set of the forward
// layout per material slot, its texture maps from the scene's textures or
// the defaults, every other input from its owner or a default.
#include <algorithm>

#include "gpu/descriptor_pool.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_sets.h"

namespace tarnwick::render {
namespace {

// The material texture bindings in binding order, and the texture slot each
// shows.
constexpr std::array<uint32_t, 18> view_bindings = {1, 3, 4, 5, 6, 13, 14, 15, 26, 27, 28, 29, 31, 32, 33, 34, 35, 36};
// The two orders part in places: binding 5 takes slot 4, emissive, and binding 6 takes slot 3,
// occlusion; likewise binding 13 takes slot 6 and binding 15 slot 5. A change to view_bindings has
// to be matched here at the same position.
constexpr std::array<uint32_t, 18> slot_of_view = {0, 1, 2, 4, 3, 6, 7, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
// The landscape's height image and map in every material set.
constexpr uint32_t binding_material_height = 53;
constexpr uint32_t binding_material_map = 56;

}  // namespace

// Entry k is the binding that view k of material_texture_views belongs to.
const std::array<uint32_t, 18>& material_view_bindings() { return view_bindings; }

// Starts from a default for each texture slot, puts the scene's textures over those the material
// names, and returns the result in binding order. A set index past the request's materials gets
// the defaults alone, which is what the single set of a request without materials shows.
std::array<VkImageView, 18> material_texture_views(const Forward_Pass& forward, const Request_View& request,
                                                   uint32_t set_index) {
    const Forward_Defaults& d = forward.defaults;
    const Forward_Scene& scene = forward.scene;
    // Slot order: base colour, metallic-roughness, normal, occlusion,
    // emissive, thickness, diffuse transmission and its colour, sheen colour
    // and roughness, specular and its colour, clearcoat, its roughness and
    // normal, anisotropy, iridescence and its thickness.
    const std::array<VkImageView, 18> fallback = {
        d.srgb_white.view, d.data_white.view, d.flat_normal.view, d.data_white.view, d.srgb_white.view,
        d.data_white.view, d.data_white.view, d.srgb_white.view,  d.srgb_white.view, d.data_white.view,
        d.data_white.view, d.srgb_white.view, d.data_white.view,  d.data_white.view, d.flat_normal.view,
        d.anisotropy.view, d.data_white.view, d.data_white.view};
    std::array<VkImageView, 18> by_slot = fallback;
    // Captures by_slot by reference, so it gives the plain defaults when called early and the
    // replaced views when called at the end.
    auto in_binding_order = [&] {
        std::array<VkImageView, 18> views{};
        for (size_t k = 0; k < 18; ++k) views[k] = by_slot[slot_of_view[k]];
        return views;
    };
    if (set_index >= request.materials.size()) return in_binding_order();
    const wire::MaterialRecord& m = request.materials[set_index];
    // Must keep the same slot order as the fallback list above, since both are indexed by k below
    // and a swap would show one map in another's place.
    const int32_t index[18] = {m.base_color_texture,
                               m.metallic_roughness_texture,
                               m.normal_texture,
                               m.occlusion_texture,
                               m.emissive_texture,
                               m.thickness_texture,
                               m.diffuse_transmission_texture,
                               m.diffuse_transmission_color_texture,
                               m.sheen_color_texture,
                               m.sheen_roughness_texture,
                               m.specular_texture,
                               m.specular_color_texture,
                               m.clearcoat_texture,
                               m.clearcoat_roughness_texture,
                               m.clearcoat_normal_texture,
                               m.anisotropy_texture,
                               m.iridescence_texture,
                               m.iridescence_thickness_texture};
    // A negative index, one past the scene's textures, or a texture without a view leaves the
    // default in place, so a missing texture does not put a null view into a set.
    for (size_t k = 0; k < 18; ++k)
        if (index[k] >= 0 && size_t(index[k]) < scene.textures.size() && scene.textures[size_t(index[k])].view)
            by_slot[k] = scene.textures[size_t(index[k])].view;
    return in_binding_order();
}

// Makes one pool for n sets, then allocates and fills them one by one, set i from material i. Sets
// are appended to scene.material_sets, so the list has to be empty on entry for positions to match
// materials. On an error the pool and the sets made so far stay in the scene. New sets hold
// defaults for inputs owned elsewhere, so the bind functions below have to run after this one.
Vk_Error build_descriptor_sets(Forward_Pass& forward, const Request_View& request, uint32_t n) {
    Forward_Scene& scene = forward.scene;
    ++forward.material_set_builds;
    const Device& device = *forward.device;
    const Forward_Defaults& d = forward.defaults;
    const bool ray = device.report.tier == Tier::Enhanced && device.report.ray_query;
    // Counts for one set. The 11 buffers and 44 images are the ones written below and have to grow
    // with them. The acceleration structure comes last so that the span can leave it out when ray
    // queries are not used; neither it nor the samplers are written in this function.
    const VkDescriptorPoolSize per_set[4] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 11},
                                             {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 44},
                                             {VK_DESCRIPTOR_TYPE_SAMPLER, 4},
                                             {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1}};
    Vk_Error e = create_descriptor_pool(device, std::span(per_set, ray ? 4 : 3), n, false, scene.pool);
    if (e != Vk_Error::None) return e;

    const VkBuffer probes = scene.empty_probe_table.buffer;
    const VkBuffer thin_walls =
        forward.thin_walls.measurement.buffer ? forward.thin_walls.measurement.buffer : forward.thin_walls.placeholder.buffer;
    const Cluster_Grid& grid = forward.cluster_grid;
    struct Buffer_Binding {
        uint32_t binding;
        VkBuffer buffer;
        VkDeviceSize range;
    };
    // The cluster grid's bindings show both regions: the camera's first, then
    // the mirror view's, which the mirrored draws of the planar reflection
    // look their lights up in.
    const Buffer_Binding buffers[] = {
        {0, scene.material_buffer.buffer, VK_WHOLE_SIZE},
        {10, forward.frame_constants.buffer, VK_WHOLE_SIZE},
        {16, scene.skin_buffer.buffer, VK_WHOLE_SIZE},
        {17, scene.joint_buffer.buffer, VK_WHOLE_SIZE},
        {38, scene.object_of_vertex_buffer.buffer, VK_WHOLE_SIZE},
        {39, scene.object_buffer.buffer, VK_WHOLE_SIZE},
        {41, forward.light_buffer.buffer.buffer, VK_WHOLE_SIZE},
        {43, grid.records.buffer, VK_WHOLE_SIZE},
        {44, grid.index_lists.buffer, VK_WHOLE_SIZE},
        {48, probes, VK_WHOLE_SIZE},
        {52, thin_walls, VK_WHOLE_SIZE},
    };
    // Vulkan does not accept a null buffer in a descriptor write unless the null descriptor
    // feature is enabled, so one missing buffer ends the build before any set is allocated.
    for (const Buffer_Binding& b : buffers)
        if (!b.buffer) return Vk_Error::No_Device;
    constexpr VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    constexpr VkImageLayout depth_read = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    // The shadow stores as they are now (the defaults where one is missing);
    // later allocations rebind them.
    const std::array<VkImageView, 6> shadow =
        shadow_binding_views(forward.shadow, forward.shadows.atlas, forward.defaults);
    // Stored next to the views just fetched, so that these generations describe what the new sets
    // show.
    forward.shadows.bound_layer_generation = forward.shadow.generation;
    forward.shadows.bound_atlas_generation = forward.shadows.atlas.generation;
    // Apart from the shadow views these are defaults, and several are replaced later through
    // write_material_images: 7, 8 and 37 by ibl_bind_forward, 18 by floor_bind_albedo, 53 and 56
    // by landscape_bind.
    const std::pair<uint32_t, VkImageView> fixed[] = {
        {2, shadow[0]},        {7, d.environment_cube.view}, {8, d.environment_cube.view},
        {9, d.data_white.view},         {11, d.data_white.view},      {12, d.opaque_black.view},
        {18, d.data_white.view},        {19, shadow[1]},              {20, shadow[2]},
        {21, shadow[3]},       {22, d.opaque_black.view},    {23, d.opaque_black.view},
        {24, d.opaque_black.view},      {25, d.opaque_black.view},    {30, d.small_table.view},
        {37, d.environment_cube.view},  {42, d.large_table.view},     {46, shadow[4]},
        {47, shadow[5]},       {49, d.opaque_black.view},    {50, d.opaque_black.view},
        {51, d.black_array.view},       {53, d.opaque_black.view},    {54, d.black_array.view},
        {55, d.black_array.view},       {56, d.opaque_black.view},
    };
    // 26 fixed images and 18 material maps make 44, the size of image_infos below and the sampled
    // image count of the pool. A new image binding has to change all of them together.
    static_assert(std::size(fixed) + 18 == 44);

    for (uint32_t i = 0; i < n; ++i) {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = scene.pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &forward.set_layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if ((e = vk_check(vk.vkAllocateDescriptorSets(device.device, &alloc, &set), Vk_Error::No_Feature)) !=
            Vk_Error::None)
            return e;
        scene.material_sets.push_back(set);
        const std::array<VkImageView, 18> views = material_texture_views(forward, request, i);

        // The writes point into these two arrays until vkUpdateDescriptorSets has read them, so
        // their size is fixed up front; a container that moved its elements while growing would
        // leave earlier writes pointing at freed memory.
        std::array<VkDescriptorBufferInfo, std::size(buffers)> buffer_infos{};
        std::array<VkDescriptorImageInfo, 44> image_infos{};
        std::vector<VkWriteDescriptorSet> writes;
        writes.reserve(55);
        for (size_t k = 0; k < std::size(buffers); ++k) {
            buffer_infos[k] = {buffers[k].buffer, 0, buffers[k].range};
            writes.push_back(buffer_write(set, buffers[k].binding, &buffer_infos[k]));
        }
        // Runs on through both loops: the material maps fill entries 0 to 17 and the fixed images
        // 18 to 43, so no two writes share an entry.
        size_t next = 0;
        for (size_t k = 0; k < 18; ++k, ++next) {
            image_infos[next] = {VK_NULL_HANDLE, views[k], read};
            writes.push_back(image_write(set, view_bindings[k], &image_infos[next], VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE));
        }
        for (const auto& [binding, view] : fixed) {
            // The layout named in a descriptor has to match the one the image is in when a shader
            // reads it. These four show shadow views 0, 2, 4 and 5 and are read in the depth
            // layout; the shadow views at 19 and 21 use the ordinary one.
            const bool depth = binding == 2 || binding == 20 || binding == 46 || binding == 47;
            image_infos[next] = {VK_NULL_HANDLE, view, depth ? depth_read : read};
            writes.push_back(image_write(set, binding, &image_infos[next], VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE));
            ++next;
        }
        vk.vkUpdateDescriptorSets(device.device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    }
    return Vk_Error::None;
}

// Puts the same images into every material set, and does nothing when there is no device, set or
// image. Each view is declared in the shader read-only layout, so the bindings that
// build_descriptor_sets writes in the depth layout (2, 20, 46 and 47) cannot go through here.
// Unless the layout allows updates after binding, Vulkan also requires that no pending command
// buffer uses the sets.
void write_material_images(const Forward_Pass& f, std::span<const std::pair<uint32_t, VkImageView>> images) {
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    if (!f.device || sets.empty() || images.empty()) return;
    std::vector<VkDescriptorImageInfo> infos;
    infos.reserve(images.size());
    for (const auto& [binding, view] : images)
        infos.push_back({VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    // One image info serves all sets, so 3 images and 10 sets make 30 writes over 3 infos. The
    // infos are complete before the first pointer to them is taken.
    std::vector<VkWriteDescriptorSet> writes;
    writes.reserve(sets.size() * images.size());
    for (VkDescriptorSet set : sets)
        for (size_t k = 0; k < images.size(); ++k)
            writes.push_back(image_write(set, images[k].first, &infos[k], VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE));
    vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

// Keeps no record of what was bound, so each call that finds a view writes all the sets again,
// unlike the binds below that return early when nothing changed.
void light_patterns_bind(const Light_Patterns& p, Forward_Pass& f) {
    if (!f.device) return;
    const VkImageView view = p.image.view ? p.image.view : f.defaults.black_array.view;
    if (!view) return;
    const std::pair<uint32_t, VkImageView> image{light_patterns_binding, view};
    write_material_images(f, {&image, 1});
}

// Shows the environment's three cubes only when all of them exist, else the neutral cube at all
// three bindings, so the shaders do not mix cubes of a real environment with the default. The
// writes are skipped when the views, the sets and the release count all equal those of the last
// bind.
void ibl_bind_forward(Ibl& ibl, Forward_Pass& forward) {
    const Environment& env = ibl.environment;
    const bool held = env.valid && env.specular_cube.view && env.irradiance_cube.view && env.secondary_cube.view;
    const VkImageView neutral = forward.defaults.environment_cube.view;
    const std::array<VkImageView, 3> views =
        held ? std::array<VkImageView, 3>{env.specular_cube.view, env.irradiance_cube.view, env.secondary_cube.view}
             : std::array<VkImageView, 3>{neutral, neutral, neutral};
    const std::vector<VkDescriptorSet>& sets = forward.scene.material_sets;
    // A scene upload may reuse the handles of freed sets: any release since
    // the last write rewrites them.
    const uint64_t releases = gpu_release_count();
    if (!neutral || (views == ibl.bound_views && sets == ibl.bound_sets && releases == ibl.bound_releases)) return;
    // Same order as the views array: specular at 7, irradiance at 8, secondary at 37.
    const std::array<std::pair<uint32_t, VkImageView>, 3> images{{{7, views[0]}, {8, views[1]}, {37, views[2]}}};
    write_material_images(forward, images);
    ibl.bound_views = views;
    ibl.bound_sets = sets;
    ibl.bound_releases = releases;
}

// Shows the floor's albedo once floor_ready holds and plain white until then. Since the view is
// part of the comparison, the change from white to the albedo triggers a write by itself.
void floor_bind_albedo(Floor_Record& floor, Forward_Pass& forward) {
    const VkImageView view = floor_ready(floor) ? floor.albedo.view : forward.defaults.data_white.view;
    const std::vector<VkDescriptorSet>& sets = forward.scene.material_sets;
    const uint64_t releases = gpu_release_count();
    // Any release since the last bind forces a rewrite, even one that has nothing to do with the
    // floor. That costs a few repeated writes, but equal handles alone cannot tell a reused set
    // from the old one.
    if (!view || !forward.device ||
        (view == floor.bound_view && sets == floor.bound_sets && releases == floor.bound_releases))
        return;
    const std::pair<uint32_t, VkImageView> image{18, view};
    write_material_images(forward, {&image, 1});
    floor.bound_view = view;
    floor.bound_sets = sets;
    floor.bound_releases = releases;
}

// Without a surface array the black array takes its place, since these bindings need an array
// view. When even the default is missing, nothing is written or recorded, so a later call tries
// again.
void landscape_surfaces_bind(Surface_Arrays& arrays, Forward_Pass& forward) {
    const VkImageView albedo = arrays.albedo.view ? arrays.albedo.view : forward.defaults.black_array.view;
    const VkImageView normal = arrays.normal.view ? arrays.normal.view : forward.defaults.black_array.view;
    const std::vector<VkDescriptorSet>& sets = forward.scene.material_sets;
    const uint64_t releases = gpu_release_count();
    if (!albedo || !normal || !forward.device ||
        (albedo == arrays.bound_view && sets == arrays.bound_sets && releases == arrays.bound_releases))
        return;
    const std::pair<uint32_t, VkImageView> images[2] = {{forward_binding_surface_albedo, albedo},
                                                         {forward_binding_surface_normal, normal}};
    write_material_images(forward, images);
    arrays.bound_view = albedo;
    arrays.bound_sets = sets;
    arrays.bound_releases = releases;
}

// Only gathers handles and writes no set. The release count goes along so that the receiver can
// tell when equal handles may stand for new objects. Each optional view that is absent gets a
// default from the forward pass.
Ground_Set_Inputs ground_set_inputs(const Forward_Pass& f, const Ground_Views& v) {
    const Forward_Defaults& d = f.defaults;
    const std::array<VkImageView, 6> shadow = shadow_binding_views(f.shadow, f.shadows.atlas, f.defaults);
    const VkSampler s0 = f.material_sampler, s1 = f.shadow_sampler, s2 = f.point_sampler, s3 = f.linear_clamp_sampler;
    // The two environment views count only as a pair: if one is missing, both fall back to the
    // neutral cube and the environment's own sampler is ignored as well.
    const bool environment = v.environment_a && v.environment_b;
    const VkImageView env_default = d.environment_cube.view;
    const VkImageView white = d.srgb_white.view;
    const VkImageView pattern = f.light_patterns.image.view ? f.light_patterns.image.view : d.black_array.view;
    Ground_Set_Inputs in;
    in.releases = gpu_release_count();
    in.frame_constants = f.frame_constants.buffer;
    in.light_buffers = {f.light_buffer.buffer.buffer, f.cluster_grid.records.buffer, f.cluster_grid.index_lists.buffer};
    in.views = {shadow[0],
                environment ? v.environment_a : env_default,
                environment ? v.environment_b : env_default,
                v.gobo ? v.gobo : white,
                d.data_white.view,
                v.floor_albedo ? v.floor_albedo : white,
                v.floor_normal ? v.floor_normal : white,
                shadow[1],
                shadow[2],
                shadow[3],
                v.reflection ? v.reflection : d.transparent_black.view,
                shadow[4],
                shadow[5],
                pattern,
                v.floor_occlusion ? v.floor_occlusion : d.data_white.view};
    const VkSampler env_sampler = environment && v.environment_sampler ? v.environment_sampler : s0;
    // Fifteen samplers in the order of the fifteen views above. The shadow sampler s1 stands at
    // positions 0 and 8, beside shadow views 0 and 2, and the environment sampler at 1 and 2, so
    // inserting a view means inserting a sampler at the same position.
    in.samplers = {s1, env_sampler, env_sampler, s0, s0, s0, s0, s0, s1, s0, s3, s2, s2, s3, s2};
    return in;
}

void landscape_bind(Forward_Pass& f) {
    Landscape_Record& l = f.landscape;
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    const VkImageView height = l.height.view ? l.height.view : f.defaults.opaque_black.view;
    const VkImageView map = l.normal.view ? l.normal.view : f.defaults.opaque_black.view;
    // The first set's handle stands for the whole list here, where the other binds keep a copy of
    // it. With no sets it is null and still gets recorded, so the first set made later differs
    // from it and brings on the write.
    const VkDescriptorSet first = sets.empty() ? VK_NULL_HANDLE : sets.front();
    const uint64_t releases = gpu_release_count();
    if (!f.device || !height || !map ||
        (height == l.bound_height && first == l.bound_first_set && releases == l.bound_releases))
        return;
    const std::pair<uint32_t, VkImageView> images[2] = {{binding_material_height, height},
                                                         {binding_material_map, map}};
    write_material_images(f, images);
    l.bound_height = height;
    l.bound_first_set = first;
    l.bound_releases = releases;
}

}  // namespace tarnwick::render
