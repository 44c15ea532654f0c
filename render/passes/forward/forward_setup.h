// The forward pass's fixed objects (descriptor set layout, pipeline layout,
// samplers, its first pipeline variants) and the small pipeline sets other
// passes draw with: planar reflection, environment probe and the wireframe
// overlay.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "env/gobo.h"
#include "frame_data/frame_lights.h"
#include "gpu/context.h"
#include "gpu/pipeline.h"
#include "gpu/resources.h"
#include "passes/cluster_pass/light_cull.h"
#include "passes/common/backdrop.h"
#include "passes/common/depth_range.h"
#include "passes/common/light_patterns.h"
#include "passes/floor/floor.h"
#include "passes/floor_occluder/floor_occluder.h"
#include "passes/floor_seen/floor_seen.h"
#include "passes/forward_scene/forward_draw.h"
#include "passes/forward_scene/forward_scene.h"
#include "passes/ground/ground_pass.h"
#include "passes/ibl/ibl.h"
#include "passes/landscape/landscape.h"
#include "passes/overlay/overlay.h"
#include "passes/pieces/piece_cull.h"
#include "passes/projector_picture/projector_picture.h"
#include "passes/shadow/shadow_pass.h"
#include "passes/skyvis/skyvis.h"

namespace tarnwick::render {

// The forward set's images are separately bound sampled images; the four
// samplers are immutable sampler bindings after them.
inline constexpr uint32_t forward_binding_material_sampler = 57;
inline constexpr uint32_t forward_binding_shadow_sampler = 58;
inline constexpr uint32_t forward_binding_point_sampler = 59;
inline constexpr uint32_t forward_binding_linear_clamp_sampler = 60;
inline constexpr uint32_t forward_binding_acceleration = 40;

struct Forward_Binding {
    uint32_t binding;
    VkDescriptorType type;
    VkShaderStageFlags stages;
};
// The bindings of the forward set; the acceleration structure only for an
// Enhanced device with ray queries.
std::vector<Forward_Binding> forward_bindings(bool ray_query);

// The mirrored scene's colour (with its mip chain; `extra_view` sees mip 0),
// the second colour output the forward shaders write (not kept) and depth.
struct Reflection_Target_Set {
    Gpu_Image colour, depth;
    VkImageView extra_view = VK_NULL_HANDLE;
};

struct Reflection_Record {
    const Device* device = nullptr;
    VkPipeline pipelines[2] = {};
    bool shared = false;  // the pipelines are forward variants (dynamic winding)
    std::array<Reflection_Target_Set, 4> targets;
    std::array<Gpu_Buffer, 4> buffers;
};

struct Env_Probe_Record {
    const Device* device = nullptr;
    VkPipeline pipelines[3] = {};
    // The coverage cube's pipeline while it compiles on a worker thread.
    std::shared_future<Pipeline_Answer> facing_started;
};

struct Slot_Entry {
    int64_t owner = -1;
    std::array<uint64_t, 4> contents{};
};

struct Forward_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    // The GPU culling of level-of-detail pieces, made by the first frame
    // that asks for it.
    Pieces_Pass piece_cull;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkSampler material_sampler = VK_NULL_HANDLE;
    VkSampler shadow_sampler = VK_NULL_HANDLE;
    VkSampler point_sampler = VK_NULL_HANDLE;
    VkSampler linear_clamp_sampler = VK_NULL_HANDLE;
    uint32_t binding_count = 0;
    std::map<Forward_Variant_Key, VkPipeline> variants;
    // Variants being compiled on worker threads; taken into `variants` by
    // their first use, waited for by the teardown.
    std::map<Forward_Variant_Key, std::shared_future<Pipeline_Answer>> pending_variants;
    // 1 while the frames show a data view (display_views_shown): the batch
    // variants are asked with the views' code, shaded frames without it.
    uint8_t display_views = 0;
    // 1 while the frame's lights are all directional (request_directional_only).
    uint8_t directional_only = 0;
    // 1 while the frame projects no gobo through the key light.
    uint8_t no_gobo = 0;
    // 1 while the scene is one object (request_one_object).
    uint8_t one_object = 0;
    // Wireframe slots by sample slot (1, 2, 4, 8 samples).
    std::array<VkPipeline, 4> wire_visible{}, wire_depth{}, wire_hidden{};
    Reflection_Record reflection;
    Env_Probe_Record env_probe;
    // The shadow stores and what the frame's shadow stages keep.
    Shadow_Pass shadow;
    Shadow_Frame_State shadows;
    Depth_Range_Pass depth_range;
    std::array<Slot_Entry, 3 + 14> slots;
    Forward_Scene scene;
    // Counts the builds of the scene's material sets. A rebuilt set may
    // come back under the handle of the one it replaces (a new pool reuses
    // the old one's memory), so passes that write bindings into the sets
    // tell them apart by this count, not by their handles.
    uint64_t material_set_builds = 0;
    // The world box of the last placed request's volume (empty without
    // one): a volume is framed and grounded by its bounds as a mesh is.
    Box6 volume_box = empty_box;
    Forward_Defaults defaults;
    Thin_Wall_Resources thin_walls;
    // Keyed images of replaced scenes, for later scenes to take back.
    Kept_Textures kept_textures;
    Backdrop_State backdrop;
    // The frame's lights, the light buffer the shaders read them from, the
    // cluster grid and its culling pass, and the frame constants buffer.
    Frame_Light_List light_list;
    Light_Buffer light_buffer;
    Cluster_Grid cluster_grid;
    Light_Cull_Pass light_cull;
    Light_Patterns light_patterns;
    // The gobo the key light projects: its mask, kept across frames.
    Gobo_State gobo;
    Gpu_Buffer frame_constants;
    // The request's environment and what the draws push of it (on, specular
    // mips, yaw, intensity), filled by the frame's environment stage.
    Ibl ibl;
    std::array<float, 4> environment_push{0.0f, 1.0f, 0.0f, 1.0f};
    // The ground pass and the sky field of the floor under the model.
    Ground_Pass ground;
    Sky_Field sky;
    Floor_Record floor;
    // The floor occluder's images and pipeline, and what its last result
    // was drawn for.
    Floor_Occluder floor_occluder;
    Floor_Occlusion_Cache floor_occlusion;
    // Whether the floor is seen, per frame slot, for the reflection's
    // conditional rendering.
    Floor_Seen_Pass floor_seen;
    // The projector light's beam over the tone-mapped frame, and the scene
    // guides over the finished image.
    Projector_Picture_Pass projector;
    Overlay_Pass overlay;
    // The landscape (its surface arrays included), and what its shadow
    // draws read: the mesh's index count of this frame and the material
    // index of the request's landscape head.
    Landscape_Record landscape;
    uint32_t landscape_index_count = 0;
    uint32_t landscape_material = 0;
    // The planar reflection of the floor: this frame's slot holds targets;
    // the allocation warning was given.
    bool reflect_active = false;
    bool reflect_warned = false;
};

// Layout, pipeline layout, samplers, the first two forward variants and the
// one-sample wireframe slot. On failure the pass is destroyed. The teardown
// releases the forward scene, the defaults and the thin-walls record with
// the pass's allocator.
Vk_Error forward_setup(const Device& device, Forward_Pass& forward);
void forward_destroy(Forward_Pass& forward);
// Whether a display mode is one of the forward shader's data views (modes
// 2-14 and 18-23: normals through weights, back faces and thin walls over
// the lit picture), whose code only a variant with the key's display_views
// has.
bool display_views_shown(uint32_t display_mode);
// Whether every light a frame of the request shades is directional: the
// rig lights the settings make are, and so is a request light of type 1;
// any other (point, spot, area) is not. Such a frame culls no lights, and
// its variants leave the other kinds' shading and the culling out.
bool request_directional_only(const Request_View& request);
// True when the request has at most one object, so that every vertex is
// object 0's.
bool request_one_object(const Request_View& request);
// The key fields every forward variant of the current frames shares: the
// display views, the lights flag and the gobo flag; the caller sets the rest.
Forward_Variant_Key frame_variant_key(const Forward_Pass& forward);
// The three flags in one byte, so that a change of any re-asks the
// batches' and the mirror's pipelines.
uint8_t variant_state(const Forward_Pass& forward);
// The cached forward pipeline of the key, made on first use: two RGBA16F
// colour attachments and D32 depth (less-or-equal, written), back faces
// culled unless two-sided, the features, soft shadow, landscape, the
// display views, the local lights and the gobo as specialisation constants
// 0-9; a landscape key draws without vertex input.
// The creation's error with a null pipeline; nothing is cached then.
Vk_Error forward_variant_pipeline(Forward_Pass& forward, const Forward_Variant_Key& key, VkPipeline& pipeline);
// Starts compiling the keys' variants that are neither made nor already
// started, each on a worker thread, so that the frame's other work runs
// meanwhile; forward_variant_pipeline takes them. Nothing is reported
// here: a failed variant fails its first use.
void forward_variants_start(Forward_Pass& forward, std::span<const Forward_Variant_Key> keys);
// The feature-less key of `samples` (low word) and two-sided (bit 32), with
// the pass's display views.
Vk_Error forward_variant_pipeline(Forward_Pass& forward, uint64_t key, VkPipeline& pipeline);
Vk_Error wireframe_ensure(Forward_Pass& forward, uint32_t samples);
// The wireframe slot of a sample count: 0 for 1, 1 for 2, 2 for 4, 3 above.
uint32_t wireframe_slot(uint32_t samples);

// The mirror pass's single-sided (side 0) or two-sided (side 1) pipeline,
// made once (a forward variant where the winding is dynamic); its targets
// and buffers are left as they are. On failure it stays null.
Vk_Error reflect_pipeline_ensure(Forward_Pass& forward, uint32_t side);
// The probe captures' pipelines, each pair made when first needed: the
// coverage cube's (`shaded` false, pipelines[2]) or the shaded cube's
// single- and two-sided ones (pipelines[0] and [1]). On failure the asked
// ones stay null.
Vk_Error env_probe_pipelines_create(const Device& device, VkPipelineLayout layout, Env_Probe_Record& out,
                                    bool shaded);
// Starts compiling the coverage cube's pipeline on a worker thread unless
// it is made or started; env_probe_pipelines_create takes it.
void env_probe_facing_start(const Device& device, VkPipelineLayout layout, Env_Probe_Record& out);
void reflect_targets_free(Gpu_Allocator& allocator, const Device& device, Reflection_Target_Set& set);
void reflect_destroy(Gpu_Allocator* allocator, Reflection_Record& record);
void env_probe_destroy(Env_Probe_Record& record);
void slot_table_reset(Forward_Pass& forward);
// What the shadow stages take of the forward pass.
Shadow_Inputs shadow_inputs(Forward_Pass& forward);

}  // namespace tarnwick::render
