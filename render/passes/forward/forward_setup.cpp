/*
 * Builds the Vulkan objects that forward drawing shares and hands out the graphics pipelines made
 * against them. A table of binding ranges is checked against the device limits at compile time and
 * expanded by forward_setup into one descriptor set layout, which the pipeline layout and so every
 * pipeline here depend on; setup therefore comes first. Pipelines follow on demand: a variant key
 * becomes a description, which a worker thread may compile early, and the first use moves the
 * result into the pass's cache. The mirror may borrow pipelines from that cache, while the probe
 * and the wireframe own theirs. forward_destroy undoes all of it, collecting unfinished
 * compilations before the layouts go.
 */
#include "passes/forward/forward_setup.h"

#include <bit>

#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/scene_upload.h"

namespace tarnwick::render {

namespace {

constexpr VkShaderStageFlags V = VK_SHADER_STAGE_VERTEX_BIT;
constexpr VkShaderStageFlags F = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr VkDescriptorType SI = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
constexpr VkDescriptorType SB = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr VkDescriptorType SM = VK_DESCRIPTOR_TYPE_SAMPLER;

// Both ends are inclusive, so {1, 9} stands for nine bindings. The order of the ranges is free
// (46-47 stand before 42), but no binding may appear in two of them, since a set layout cannot
// hold the same number twice.
struct Range {
    uint32_t first, last;
    VkDescriptorType type;
    VkShaderStageFlags stages;
};

// Binding 45 does not exist; 40 is the acceleration structure.
constexpr Range forward_ranges[] = {
    {0, 0, SB, V | F},   {1, 9, SI, F},       {10, 10, SB, V | F}, {11, 15, SI, F},   {16, 17, SB, V},
    {18, 37, SI, F},     {38, 39, SB, V | F}, {41, 41, SB, V | F}, {43, 44, SB, F},   {46, 47, SI, F},
    {42, 42, SI, F},     {48, 48, SB, F},     {49, 51, SI, F},     {52, 52, SB, F},   {53, 53, SI, V},
    {54, 56, SI, F},     {57, 60, SM, V | F},
};

// Counts one descriptor per binding, and a range visible to both stages counts in each. For
// sampled images in the fragment stage the ranges give 9 + 5 + 20 + 2 + 1 + 3 + 3 = 43; binding 53
// is left out because only the vertex stage reads it.
constexpr uint32_t count_in_stage(VkDescriptorType type, VkShaderStageFlags stage) {
    uint32_t n = 0;
    for (const Range& r : forward_ranges)
        if (r.type == type && (r.stages & stage)) n += r.last - r.first + 1;
    return n;
}
// Counts without regard to stage, so binding 53 brings the sampled images to 44, and bindings 16
// and 17 bring the storage buffers to 11.
constexpr uint32_t count_in_set(VkDescriptorType type) {
    uint32_t n = 0;
    for (const Range& r : forward_ranges)
        if (r.type == type) n += r.last - r.first + 1;
    return n;
}

// The forward layout stays within what bring-up demands of every device.
static_assert(count_in_stage(SI, F) <= limits_needed::per_stage_sampled_images);
static_assert(count_in_stage(SM, F) <= limits_needed::per_stage_samplers);
// Nine storage buffers reach the fragment stage: 0, 10, 38, 39, 41, 43, 44, 48 and 52. A new range
// moves these sums by itself, so a layout that outgrows a limit stops the build instead of failing
// on a device.
static_assert(count_in_stage(SB, F) <= limits_needed::per_stage_storage_buffers);
static_assert(count_in_set(SI) <= limits_needed::set_sampled_images);
static_assert(count_in_set(SM) <= limits_needed::set_samplers);
static_assert(count_in_set(SB) <= limits_needed::set_storage_buffers);
// The descriptors of the table come to 43 + 4 + 9 = 56 here, and the added 3 make 59. Vulkan also
// counts a fragment stage's colour attachments against this limit, so the descriptor sum alone
// would be too low.
static_assert(count_in_stage(SI, F) + count_in_stage(SM, F) + count_in_stage(SB, F) + 1 + 2 <=
              limits_needed::per_stage_resources);


// The common starting point: one RGBA16F colour output, depth tested with less and written.
// Callers change what differs afterwards; in particular, a pipeline drawn with two colour
// attachments must set colour_formats[1] itself, and culling is left to the caller.
Graphics_Pipeline_Desc forward_desc(VkPipelineLayout layout, const char* frag) {
    Graphics_Pipeline_Desc desc;
    desc.vert = "forward.vert";
    desc.frag = frag;
    desc.layout = layout;
    desc.colour_formats[0] = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.depth_format = VK_FORMAT_D32_SFLOAT;
    desc.depth_compare = VK_COMPARE_OP_LESS;
    desc.depth_write = true;
    desc.colour_write = true;
    desc.colour_mask = 0xF;
    standard_vertex_layout(desc);
    return desc;
}

// Accepts a null handle or a null device, and nulls the handle in either case, so a second call on
// the same slot does nothing.
void destroy_pipeline(const Device* d, VkPipeline& p) {
    if (p && d) vk.vkDestroyPipeline(d->device, p, nullptr);
    p = VK_NULL_HANDLE;
}

// Creates the descriptions in order; on a failure destroys the ones made.
Vk_Error create_set(const Device& d, std::initializer_list<std::pair<Graphics_Pipeline_Desc, VkPipeline*>> items) {
    std::vector<VkPipeline*> made;
    for (const auto& [desc, out] : items) {
        const Vk_Error e = create_graphics_pipeline(d, desc, *out);
        if (e != Vk_Error::None) {
            // The pointers lead to the caller's own slots, so those go back to null along with the
            // pipelines. The one that failed is not in the list, as a slot is added only after its
            // creation succeeded.
            for (VkPipeline* p : made) destroy_pipeline(&d, *p);
            return e;
        }
        made.push_back(out);
    }
    return Vk_Error::None;
}

}  // namespace

// Expands the ranges to one entry per binding: 59 entries, or 60 with the acceleration structure.
// That one is appended last although its number is 40, which is fine because a set layout goes by
// binding number and not by array order.
std::vector<Forward_Binding> forward_bindings(bool ray_query) {
    std::vector<Forward_Binding> list;
    for (const Range& r : forward_ranges)
        for (uint32_t b = r.first; b <= r.last; ++b) list.push_back({b, r.type, r.stages});
    if (ray_query) list.push_back({forward_binding_acceleration, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, F});
    return list;
}

// Rounds down to a power of two and stops at 8: 4 has a bit width of 3 and gives slot 2, 3 gives
// slot 1, and 16 is cut to 8 and gives slot 3. The cut keeps the index inside the four-entry
// arrays.
uint32_t wireframe_slot(uint32_t samples) {
    if (samples < 2) return 0;
    return uint32_t(std::bit_width(std::min<uint32_t>(samples, 8)) - 1);
}

// Overwrites the record without releasing what it held, so a pass that is already set up must go
// through forward_destroy first. The device is kept by pointer and has to outlive the pass.
Vk_Error forward_setup(const Device& d, Forward_Pass& f) {
    f = Forward_Pass{};
    f.device = &d;
    slot_table_reset(f);
    // forward_destroy returns at once without a device, so this cleanup works only because
    // f.device is set above. The allocator is still null at this point, and the releases that need
    // it are skipped.
    auto fail = [&](Vk_Error e) {
        forward_destroy(f);
        return e;
    };
    Vk_Error e;
    constexpr VkSamplerAddressMode repeat = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    // Each entry holds a reference to the pass's own field, so a sampler made before a later
    // failure is already where forward_destroy finds it.
    const struct {
        Sampler_Desc desc;
        VkSampler& out;
    } samplers[4] = {
        {{.filter = VK_FILTER_LINEAR,
          .mipmap = VK_SAMPLER_MIPMAP_MODE_LINEAR,
          .address_u = repeat,
          .address_vw = repeat,
          .max_lod = d.options.material_max_lod},
         f.material_sampler},
        {{.filter = VK_FILTER_LINEAR, .compare = true, .border = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE}, f.shadow_sampler},
        {{.border = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE}, f.point_sampler},
        {{.filter = VK_FILTER_LINEAR, .mipmap = VK_SAMPLER_MIPMAP_MODE_LINEAR, .max_lod = 1000.0f},
         f.linear_clamp_sampler},
    };
    for (const auto& s : samplers)
        if ((e = create_sampler(d, s.desc, s.out)) != Vk_Error::None) return fail(e);

    const bool ray = d.report.tier == Tier::Enhanced && d.report.ray_query;
    const std::vector<Forward_Binding> list = forward_bindings(ray);
    // Must follow the binding numbers 57 to 60, because the loop below picks a sampler by its
    // distance from the first one: binding 59 takes index 2, the point sampler. The array also has
    // to live until the set layout is created, since the bindings point into it.
    const VkSampler immutable[4] = {f.material_sampler, f.shadow_sampler, f.point_sampler, f.linear_clamp_sampler};
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const Forward_Binding& b : list) {
        VkDescriptorSetLayoutBinding binding{b.binding, b.type, 1, b.stages, nullptr};
        // An immutable sampler is part of the layout, so descriptor writes to the material sets
        // need not supply it.
        if (b.type == VK_DESCRIPTOR_TYPE_SAMPLER)
            binding.pImmutableSamplers = &immutable[b.binding - forward_binding_material_sampler];
        bindings.push_back(binding);
    }
    f.binding_count = uint32_t(bindings.size());
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = uint32_t(bindings.size());
    set_info.pBindings = bindings.data();
    if ((e = vk_check(vk.vkCreateDescriptorSetLayout(d.device, &set_info, nullptr, &f.set_layout),
                      Vk_Error::No_Feature)) != Vk_Error::None)
        return fail(e);
    // One range serves both stages, so Vulkan requires each push into it to name the vertex and
    // fragment flags together.
    const VkPushConstantRange push{V | F, 0, forward_push_constant_bytes};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &f.set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    if ((e = vk_check(vk.vkCreatePipelineLayout(d.device, &layout_info, nullptr, &f.pipeline_layout),
                      Vk_Error::No_Feature)) != Vk_Error::None)
        return fail(e);
    // The forward variants are made as the scene's batches ask for them,
    // the wireframe ones by the display modes that draw lines.
    return Vk_Error::None;
}

namespace {

// Turns a key into a full pipeline description. Whatever affects the pipeline has to be in the
// key: the cache looks up by key alone, and anything else read here would leave an old pipeline in
// use after it changed.
Graphics_Pipeline_Desc variant_desc(const Forward_Pass& f, const Forward_Variant_Key& key) {
    Graphics_Pipeline_Desc desc = forward_desc(f.pipeline_layout, "forward.frag");
    desc.colour_formats[1] = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    // A key that leaves the count at 0 is drawn with one sample.
    desc.sample_count = std::max(1u, key.samples);
    desc.cull_mode = key.two_sided ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
    // The landscape vertex shader gets no vertex input, so the layout that forward_desc filled in
    // is emptied again.
    if (key.landscape) {
        desc.vert = "landscape.vert";
        desc.vertex_bindings.clear();
        desc.vertex_attributes.clear();
    }
    // The scene's variants share their winding with the mirror pass, which
    // draws them clockwise.
    desc.dynamic_cull = !key.landscape;
    // Constants 0-4, the material features, at their defaults.
    desc.specialisation.insert(desc.specialisation.end(), 5, 0u);
    // The position in this list is the constant's number, so the order is fixed: soft shadow 5,
    // landscape 6, display views 7, local lights 8, gobo 9, one object 10. Constants 8 and 9 are
    // inverted, because the key says what is absent and the constant what is present.
    desc.specialisation.push_back(key.soft_shadow ? 1u : 0u);
    desc.specialisation.push_back(key.landscape ? 1u : 0u);
    desc.specialisation.push_back(key.display_views ? 1u : 0u);
    desc.specialisation.push_back(key.directional_only ? 0u : 1u);
    desc.specialisation.push_back(key.no_gobo ? 0u : 1u);
    desc.specialisation.push_back(key.one_object ? 1u : 0u);
    return desc;
}

}  // namespace

// Needs the pipeline layout, so it is of use only after forward_setup. A key listed twice is
// started once, since the first start is already pending when the second is looked up.
void forward_variants_start(Forward_Pass& f, std::span<const Forward_Variant_Key> keys) {
    if (!f.device) return;
    for (const Forward_Variant_Key& key : keys)
        if (!f.variants.contains(key) && !f.pending_variants.contains(key))
            f.pending_variants.emplace(key, start_graphics_pipeline(*f.device, variant_desc(f, key)));
}

Vk_Error forward_variant_pipeline(Forward_Pass& f, const Forward_Variant_Key& key, VkPipeline& pipeline) {
    pipeline = VK_NULL_HANDLE;
    // Lookup goes from cheap to costly: the finished cache, then a started compilation, then
    // compiling on the calling thread.
    if (auto it = f.variants.find(key); it != f.variants.end()) {
        pipeline = it->second;
        return Vk_Error::None;
    }
    Pipeline_Answer answer;
    if (auto it = f.pending_variants.find(key); it != f.pending_variants.end()) {
        // Blocks until the worker is done. The entry is erased whatever the outcome, so a failed
        // compilation is not taken up again by the next call.
        answer = it->second.get();
        f.pending_variants.erase(it);
    }
    // A failure started earlier may be stale (a shader folder that has
    // changed since): it is asked again, as a variant never started is.
    if (answer.error != Vk_Error::None || !answer.pipeline) {
        answer = Pipeline_Answer{};
        answer.error = create_graphics_pipeline(*f.device, variant_desc(f, key), answer.pipeline);
    }
    // Only a success is cached, and the map then owns the pipeline until forward_destroy. Callers
    // must not destroy the handle they receive.
    if (answer.error == Vk_Error::None) f.variants[key] = pipeline = answer.pipeline;
    return answer.error;
}

// Any set bit above the low 32 counts as two-sided: (1 << 32) | 4 asks for four samples without
// culling. Soft shadow and landscape keep the key's defaults.
Vk_Error forward_variant_pipeline(Forward_Pass& f, uint64_t key, VkPipeline& pipeline) {
    Forward_Variant_Key k = frame_variant_key(f);
    k.samples = uint32_t(key & 0xFFFFFFFFu);
    k.two_sided = (key >> 32) ? 1 : 0;
    return forward_variant_pipeline(f, k, pipeline);
}

// A request without lights counts as directional only.
bool request_directional_only(const Request_View& request) {
    for (const wire::LightRecord& l : request.lights)
        if (l.type != 1) return false;
    return true;
}

bool request_one_object(const Request_View& request) { return request.objects.size() <= 1; }

Forward_Variant_Key frame_variant_key(const Forward_Pass& f) {
    Forward_Variant_Key key;
    key.display_views = f.display_views;
    key.directional_only = f.directional_only;
    key.no_gobo = f.no_gobo;
    key.one_object = f.one_object;
    return key;
}

// Each flag must be 0 or 1, or it would spill into its neighbour's bit. Directional only together
// with one object gives 2 + 8 = 10. A flag added to frame_variant_key needs a bit here too, or its
// change would go unnoticed by those who compare this byte.
uint8_t variant_state(const Forward_Pass& f) {
    return uint8_t(f.display_views | f.directional_only << 1 | f.no_gobo << 2 | f.one_object << 3);
}

bool display_views_shown(uint32_t display_mode) {
    // 15-17 are the wireframe forms, drawn over the lit picture.
    return display_mode >= 2 && display_mode <= 23 && !(display_mode >= 15 && display_mode <= 17);
}

Vk_Error wireframe_ensure(Forward_Pass& f, uint32_t n) {
    // Success without a pipeline: on a device without geometry shaders the slots stay null, so
    // callers must check the handle and not just the error.
    if (!f.device->geometry_shader) return Vk_Error::None;
    const uint32_t slot = wireframe_slot(n);
    // The visible pipeline stands for all three, which holds because the slots are filled
    // together, and only after the whole set was made.
    if (f.wire_visible[slot]) return Vk_Error::None;
    Graphics_Pipeline_Desc base = forward_desc(f.pipeline_layout, "wireframe.frag");
    base.geom = "wireframe.geom";
    base.colour_formats[1] = VK_FORMAT_R16G16B16A16_SFLOAT;
    base.cull_mode = VK_CULL_MODE_NONE;
    base.sample_count = n;
    Graphics_Pipeline_Desc visible = base;
    visible.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    visible.depth_write = false;
    visible.blend = Blend_Mode::Premultiplied_Over;
    // Smaller depth is nearer here, so the negative bias pulls the lines toward the viewer and
    // they win against the surface they lie on.
    visible.depth_bias = -8.0f;
    Graphics_Pipeline_Desc hidden = base;
    // Passes exactly where the unbiased line lies behind the stored depth. Like the visible form
    // it writes no depth, so blended lines do not hide one another.
    hidden.depth_compare = VK_COMPARE_OP_GREATER;
    hidden.depth_write = false;
    hidden.blend = Blend_Mode::Premultiplied_Over;
    Graphics_Pipeline_Desc depth = base;
    depth.depth_compare = VK_COMPARE_OP_LESS;
    depth.depth_write = true;
    // Fills depth alone; the colour attachments stay in the description but receive nothing.
    depth.colour_write = false;
    VkPipeline v = VK_NULL_HANDLE, h = VK_NULL_HANDLE, z = VK_NULL_HANDLE;
    const Vk_Error e = create_set(*f.device, {{visible, &v}, {hidden, &h}, {depth, &z}});
    if (e != Vk_Error::None) return e;
    f.wire_visible[slot] = v;
    f.wire_hidden[slot] = h;
    f.wire_depth[slot] = z;
    return Vk_Error::None;
}

Vk_Error reflect_pipeline_ensure(Forward_Pass& f, uint32_t side) {
    Reflection_Record& out = f.reflection;
    const Device& d = *f.device;
    out.device = &d;
    if (side > 1) return Vk_Error::No_Feature;
    // A pipeline already held is returned even if the pass's flags have changed since. To get the
    // variant for new flags, the shared slot has to be cleared first.
    if (out.pipelines[side]) return Vk_Error::None;
    if (dynamic_cull_available(d)) {
        // The scene's own one-sample variant, drawn clockwise: the frame
        // compiles one shader the fewer. The mirror draws no data view, so
        // it shares the shaded frame's.
        Forward_Variant_Key key;
        key.directional_only = f.directional_only;
        key.no_gobo = f.no_gobo;
        key.one_object = f.one_object;
        key.two_sided = uint8_t(side);
        key.samples = 1;
        VkPipeline shared = VK_NULL_HANDLE;
        const Vk_Error e = forward_variant_pipeline(f, key, shared);
        if (e == Vk_Error::None) out.pipelines[side] = shared;
        // Marks the handles as borrowed, so that reflect_destroy leaves them to the variant map.
        // Without it the same pipeline would be destroyed twice.
        out.shared = true;
        return e;
    }
    const VkPipelineLayout layout = f.pipeline_layout;
    Graphics_Pipeline_Desc desc = forward_desc(layout, "forward.frag");
    // Both outputs of the forward shaders have a location (the second one
    // unattached).
    desc.colour_formats[1] = VK_FORMAT_R16G16B16A16_SFLOAT;
    // Without dynamic winding the mirror needs pipelines of its own: reflection reverses the order
    // of a triangle's corners, so the front faces are fixed as clockwise.
    desc.cull_mode = side == 1 ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
    desc.front_face = VK_FRONT_FACE_CLOCKWISE;
    return create_graphics_pipeline(d, desc, out.pipelines[side]);
}

namespace {

// Compares addresses, not contents. On a change the old pipelines are destroyed through the old
// device, which must therefore still exist; the new pointer is stored afterwards because the
// destroy clears the record.
void env_probe_follow_device(const Device& d, Env_Probe_Record& out) {
    if (out.device == &d) return;
    env_probe_destroy(out);
    out.device = &d;
}

// The coverage cube's pipeline: which way each surface faces, both sides.
Graphics_Pipeline_Desc env_probe_facing_desc(VkPipelineLayout layout) {
    Graphics_Pipeline_Desc desc = forward_desc(layout, "env_probe_facing.frag");
    desc.cull_mode = VK_CULL_MODE_NONE;
    desc.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    return desc;
}

}  // namespace

void env_probe_facing_start(const Device& d, VkPipelineLayout layout, Env_Probe_Record& out) {
    env_probe_follow_device(d, out);
    // Starts nothing if the pipeline exists or a compilation is under way, so it can be called
    // repeatedly.
    if (!out.pipelines[2] && !out.facing_started.valid())
        out.facing_started = start_graphics_pipeline(d, env_probe_facing_desc(layout));
}

Vk_Error env_probe_pipelines_create(const Device& d, VkPipelineLayout layout, Env_Probe_Record& out, bool shaded) {
    env_probe_follow_device(d, out);
    if (!shaded) {
        if (out.pipelines[2]) return Vk_Error::None;
        return take_or_make_pipeline(d, out.facing_started, env_probe_facing_desc(layout), out.pipelines[2]);
    }
    Graphics_Pipeline_Desc one = forward_desc(layout, "forward.frag");
    one.cull_mode = VK_CULL_MODE_BACK_BIT;
    one.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    Graphics_Pipeline_Desc two = one;
    two.cull_mode = VK_CULL_MODE_NONE;
    if (out.pipelines[0] && out.pipelines[1]) return Vk_Error::None;
    // create_set clears the first slot if the second pipeline fails, so a failed call leaves no
    // half-made pair and the next one tries both again.
    return create_set(d, {{one, &out.pipelines[0]}, {two, &out.pipelines[1]}});
}

void reflect_targets_free(Gpu_Allocator& allocator, const Device& d, Reflection_Target_Set& set) {
    // The view refers to the colour image, so it goes before the image does.
    if (set.extra_view) vk.vkDestroyImageView(d.device, set.extra_view, nullptr);
    set.extra_view = VK_NULL_HANDLE;
    gpu_image_destroy(allocator, set.colour);
    gpu_image_destroy(allocator, set.depth);
}

void reflect_destroy(Gpu_Allocator* allocator, Reflection_Record& r) {
    // The record is cleared below even when this block is skipped, so a null allocator suits only
    // a record that holds no targets or buffers.
    if (allocator && r.device) {
        for (Reflection_Target_Set& set : r.targets) reflect_targets_free(*allocator, *r.device, set);
        for (Gpu_Buffer& b : r.buffers) gpu_buffer_destroy(*allocator, b);
    }
    // Shared pipelines belong to the forward variants.
    if (!r.shared)
        for (VkPipeline& p : r.pipelines) destroy_pipeline(r.device, p);
    r = Reflection_Record{};
}

void env_probe_destroy(Env_Probe_Record& r) {
    // A compilation still running is dealt with first, while the record still has the device and
    // the future.
    if (r.device) drop_started_pipeline(*r.device, r.facing_started);
    for (VkPipeline& p : r.pipelines) destroy_pipeline(r.device, p);
    r = Env_Probe_Record{};
}

void slot_table_reset(Forward_Pass& f) {
    for (Slot_Entry& s : f.slots) s = Slot_Entry{};
}

// Safe to repeat: the record is reset at the end, and without a device the call returns at once.
// Vulkan requires that no submitted work still uses these objects when they are destroyed.
void forward_destroy(Forward_Pass& f) {
    const Device* d = f.device;
    if (!d) return;
    pieces_views_destroy(f.piece_cull);
    // The allocator is null when forward_setup itself failed, and then nothing was allocated from
    // it.
    if (f.allocator) {
        scene_destroy(f);
        kept_textures_release(f.kept_textures, *f.allocator);
        thin_walls_release(f.thin_walls, *f.allocator);
        backdrop_release(f.backdrop, *f.allocator);
        forward_defaults_destroy(f.defaults, *f.allocator);
        cluster_grid_release(f.cluster_grid, *f.allocator);
        light_buffer_release(f.light_buffer, *f.allocator);
        gpu_buffer_destroy(*f.allocator, f.frame_constants);
    }
    gobo_destroy(f.gobo);
    light_patterns_release(f.light_patterns);
    ibl_destroy(f.ibl);
    ground_destroy(f.ground);
    floor_release(f.floor);
    landscape_release(f.landscape);
    floor_occluder_release(f.floor_occluder);
    floor_seen_destroy(f.floor_seen);
    projector_picture_destroy(f.projector);
    overlay_destroy(f.overlay);
    light_cull_destroy(f.light_cull);
    // Runs before the variants are destroyed and clears the mirror's borrowed handles, so none of
    // them outlives its pipeline.
    reflect_destroy(f.allocator, f.reflection);
    env_probe_destroy(f.env_probe);
    shadow_destroy(f.shadow, f.shadows.atlas);
    depth_range_destroy(f.depth_range);
    // get() waits for each worker, which must finish before the pipeline layout it compiles
    // against is destroyed further down. A failed job yields a null handle, which destroy_pipeline
    // skips. The handle is copied because the future gives only const access to its answer.
    for (auto& [key, job] : f.pending_variants) {
        VkPipeline p = job.get().pipeline;
        destroy_pipeline(d, p);
    }
    f.pending_variants.clear();
    for (auto& [key, p] : f.variants) destroy_pipeline(d, p);
    for (auto* slots : {&f.wire_visible, &f.wire_depth, &f.wire_hidden})
        for (VkPipeline& p : *slots) destroy_pipeline(d, p);
    for (VkSampler s : {f.material_sampler, f.shadow_sampler, f.point_sampler, f.linear_clamp_sampler})
        if (s) vk.vkDestroySampler(d->device, s, nullptr);
    if (f.pipeline_layout) vk.vkDestroyPipelineLayout(d->device, f.pipeline_layout, nullptr);
    if (f.set_layout) vk.vkDestroyDescriptorSetLayout(d->device, f.set_layout, nullptr);
    f = Forward_Pass{};
}

Shadow_Inputs shadow_inputs(Forward_Pass& f) {
    // Designated initialisers have to follow the order in which Shadow_Inputs declares its
    // members, so a new field goes in at its declared place.
    return {.device = f.device,
            .allocator = f.allocator,
            .shadow = f.shadow,
            .shadows = f.shadows,
            .scene = f.scene,
            .defaults = f.defaults,
            .piece_cull = f.piece_cull,
            .landscape_index_count = f.landscape_index_count,
            .landscape_material = f.landscape_material};
}

}  // namespace tarnwick::render
