// The shadow stores of a render target: the key light's cascade layers (a
// 2D array of 1-4 layers of 2048 x 2048 depth plus a transmitted-colour
// layer each) with the shadow pipelines, and the shadow atlas of the point
// and spot lights (one depth and one colour image of 2-64 cells of 512 x 512
// texels). Both are sampled by the forward sets; the memory-pressure hook
// can shrink either.
#pragma once

#include <array>
#include <cstdint>

#include "frame_data/shadow_cascades.h"
#include "frame_data/shadow_punctual.h"
#include "gpu/context.h"
#include "gpu/resources.h"

namespace tarnwick::render {

struct Forward_Defaults;
struct Forward_Scene;
struct Pieces_Pass;

struct Shadow_Pass {
    Gpu_Image depth_layers;   // D32_SFLOAT array, whole-array view
    // A2B10G10R10_UNORM_PACK32 array: the tint of the blended casters,
    // cleared and drawn only in the layers that take such casters (the
    // others' contents are undefined).
    Gpu_Image colour_layers;
    int64_t layer_count = 0;
    std::array<VkImageView, 4> depth_layer_views{};
    std::array<VkImageView, 4> colour_layer_views{};
    int64_t layers_before_give_back = 0;
    uint64_t generation = 0;
    int32_t map_size = int32_t(cascade_map_size);
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkPipeline shadow_pipeline = VK_NULL_HANDLE;     // shadow_placed.vert + shadow.frag
    VkPipeline transmit_pipeline = VK_NULL_HANDLE;   // shadow_placed.vert + shadow_transmit.frag
    VkPipeline landscape_pipeline = VK_NULL_HANDLE;  // landscape_shadow.vert + shadow.frag
    VkPipelineLayout layout = VK_NULL_HANDLE;        // the forward set layout + 96 push bytes
    bool prepared = false;  // a frame is using the layers (the give-back leaves them alone)
    bool ready = false;     // the layers hold this frame's shadow
    Cascade_State cascades;
    // What each cascade layer last holds: it depends on the scene, the key
    // light and the layer's matrix, not on the camera as such, so a moved
    // camera draws a layer again only when one of these changed (the
    // whole-scene layer, and the far cascades the fit keeps while the view
    // stays inside them, keep their matrices).
    struct Layer_Drawn {
        bool valid = false;
        uint64_t key = 0, material_hash = 0, material_generation = 0, pose_key = 0, generation = 0;
        uint64_t piece_levels = 0;
        uint64_t coarse = 0;  // the coarse stream's key when its casters came from it, else 0
        VkImage image = VK_NULL_HANDLE;
        Mat4 matrix{};
        std::array<float, 4> far_plane{};  // the batches' cut beyond the box along the key direction
        bool whole_scene = false;
        uint32_t resolution = 0;  // the texels of a side it was drawn in
        // The band of view distances the layer's casters were chosen for.
        bool banded = false;
        std::array<float, 2> band{};
    };
    std::array<Layer_Drawn, 4> drawn{};
    uint64_t layers_drawn = 0;  // cascade layers drawn since the pass was made
    std::array<uint64_t, 4> layer_indices{};  // indices the last drawing of each layer drew, by whole batches
    uint32_t empty_layers = 0;  // the layers no caster reached in the last frame (bit k: layer k), left undrawn
};

struct Shadow_Atlas {
    // One-layer arrays: their own views are what the shaders sample (the
    // same view type as the defaults that stand in for them); the attachment
    // views are 2D views of layer 0.
    Gpu_Image depth;   // D32_SFLOAT
    Gpu_Image colour;  // A2B10G10R10_UNORM_PACK32
    VkImageView depth_view = VK_NULL_HANDLE, colour_view = VK_NULL_HANDLE;
    bool usable = false;
    uint32_t cells = 0;
    bool cleared = false;
    uint64_t generation = 0;
    Tile_Cache tile_cache;
    uint32_t cell_cap = 0;
    uint32_t cells_before_give_back = 0;
    bool logged = false;
    int32_t logged_cells = 0;
    bool shrunk = false;
    uint32_t cells_after_shrink = 0;
    Gpu_Allocator* allocator = nullptr;
    VkPipeline tile_pipeline = VK_NULL_HANDLE;      // shadow_placed.vert + shadow_tile.frag
    VkPipeline tile_transmit = VK_NULL_HANDLE;      // shadow_placed.vert + shadow_transmit.frag
};

// What the frame's shadow stages keep across frames: the atlas, the
// generations of both stores the forward sets were last bound with, the
// face-table cache with this frame's slot and table, the scene the atlas was
// last cleared for, whether a point or spot light casts a shadow this frame,
// and whether every spot light takes all six faces (TARNWICK_ATLAS_SPOT_FACES).
struct Shadow_Frame_State {
    Shadow_Atlas atlas;
    uint64_t bound_layer_generation = 0, bound_atlas_generation = 0;
    Face_Table_Cache face_tables;
    int64_t current_face_slot = -1;
    Shadow_Face_Table face_table;
    uint64_t last_shadowed_scene = 0;
    bool has_shadowed_light = false;
    bool all_spot_faces = false;
};

// What the shadow stages read and write of the forward pass: the device and
// allocator, both stores, the scene (its batches, material sets and pieces),
// the forward defaults standing in for a missing store, the GPU piece
// culling, and what the landscape's shadow draws read (the mesh's index
// count of this frame and the material index of the request's landscape
// head).
struct Shadow_Inputs {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    Shadow_Pass& shadow;
    Shadow_Frame_State& shadows;
    Forward_Scene& scene;
    const Forward_Defaults& defaults;
    Pieces_Pass& piece_cull;
    uint32_t landscape_index_count = 0;
    uint32_t landscape_material = 0;
};

inline constexpr uint32_t shadow_push_bytes = 96;

// The 96 bytes every shadow draw pushes (vertex and fragment stages).
struct Shadow_Push {
    float view_projection[16] = {};
    float material_index = 0;  // 64
    float far = 0;             // 68 (atlas faces)
    float emissive = 0;        // 72
    float zero0 = 0;
    float sample_point[3] = {};  // 80 (atlas faces)
    float zero1 = 0;
};
static_assert(sizeof(Shadow_Push) == shadow_push_bytes);

// The pipeline layout and the shadow, transmit and both tile pipelines; on
// failure everything is destroyed and the records are zero.
Vk_Error shadow_create(const Device& device, VkDescriptorSetLayout forward_set_layout, Shadow_Pass& shadow,
                       Shadow_Atlas& atlas);
// `count` layers (1..4) of both array images and their per-layer views.
Vk_Error shadow_alloc_layers(Shadow_Pass& shadow, Gpu_Allocator& allocator, int64_t count);
void shadow_free_layers(Shadow_Pass& shadow);
// One layer's 2D view of an array image; depth aspect for D32_SFLOAT.
Vk_Error shadow_view_of_layer(const Device& device, const Gpu_Image& image, uint32_t layer, VkImageView& view);
void shadow_destroy(Shadow_Pass& shadow, Shadow_Atlas& atlas);

// Both atlas images for `cells` (a power of two 2..64, larger counts taken
// down, and no larger than the device's image limit allows).
Vk_Error atlas_alloc(Shadow_Atlas& atlas, uint32_t cells);
// Destroys both images and their views; nothing without an allocator.
void atlas_release(Shadow_Atlas& atlas);

// Layers for the allocator's budget (one per 256 MiB, 1..4, retried smaller
// when the device is out of memory), made once per allocator.
Vk_Error shadow_ensure_resources(const Shadow_Inputs& inputs, Gpu_Allocator& allocator);

// The shadow images (or the defaults where a store is missing) written into
// every forward set; nothing when the generations are the bound ones and
// `force` is false.
void forward_rebind_shadow(const Shadow_Inputs& inputs, bool force = false);

// The views a forward set shows at the shadow bindings 2, 19, 20, 21, 46
// and 47, in that order.
std::array<VkImageView, 6> shadow_binding_views(const Shadow_Pass& shadow, const Shadow_Atlas& atlas,
                                                const Forward_Defaults& defaults);

}  // namespace tarnwick::render
