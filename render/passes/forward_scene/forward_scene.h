// The forward scene record kept in the forward pass: the uploaded scene's
// buffers, textures, draw batches and material descriptor sets, together with
// the defaults every material set falls back to and the thin-walls
// placeholder buffer.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "frame_data/placement.h"
#include "frame_data/scene_buffers.h"
#include "gpu/context.h"
#include "gpu/resources.h"
#include "passes/pieces/coarse_stream.h"
#include "passes/pieces/piece_select.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

using Box6 = std::array<float, 6>;
inline constexpr float box_empty_min = 3.4028235e38f;
inline constexpr Box6 empty_box = {box_empty_min, box_empty_min, box_empty_min,
                                   -box_empty_min, -box_empty_min, -box_empty_min};

enum Material_Feature : uint32_t {
    Sheen = 1u << 0,
    Specular = 1u << 1,
    Clearcoat = 1u << 2,
    Anisotropy = 1u << 3,
    Iridescence = 1u << 4,
};

// The batch's pipeline fields in order.
enum Batch_Pipeline : uint32_t {
    Single_Sided = 0,
    Two_Sided = 1,
    Single_Sided_Ms = 2,
    Two_Sided_Ms = 3,
    Single_Sided_Soft = 4,
    Two_Sided_Soft = 5,
    Transmission = 6,
    Transmission_Rt = 7,
    Transmission_Soft = 8,
    Transmission_Soft_Rt = 9,
};

// A run of triangles of one object and one material.
struct Draw_Batch {
    uint32_t material = 0;
    uint32_t first_index = 0;
    uint32_t index_count = 0;
    uint8_t two_sided = 0;
    uint8_t culled_double_sided = 0;
    uint8_t blended = 0;
    uint8_t emissive = 0;
    uint32_t object = 0;
    Box6 world_box = empty_box;
    Box6 local_box = empty_box;
    uint32_t first_piece = 0, piece_count = 0;
    uint32_t features = 0;
    std::array<VkPipeline, 10> pipelines{};
};

// Batches drawn one after another under the same state whose index ranges
// follow each other (the nodes of one material come out of the batching in
// order) are issued as one indexed draw: a scene of a thousand nodes costs
// a draw per run, not per node.
struct Index_Run {
    uint32_t first = 0, count = 0;
    uint64_t state = 0;
    // Adds the batch when it continues the run under `state`; false when the
    // run must be drawn (and its state set) first.
    bool extend(const Draw_Batch& b, uint64_t batch_state) {
        if (count == 0 || batch_state != state || b.first_index != first + count) return false;
        count += b.index_count;
        return true;
    }
    void start(const Draw_Batch& b, uint64_t batch_state) {
        first = b.first_index;
        count = b.index_count;
        state = batch_state;
    }
};

// 16 bytes compared as a whole; the padding stays zero.
// No key carries the material features (Sheen, Specular, ...): no shader
// reads their constants, so a key per feature set would only compile the
// same shader again.
struct Forward_Variant_Key {
    uint8_t two_sided = 0;
    // 1: the frame projects no gobo, and the shader goes without the key
    // light's mask; 0 keeps it (the safe default).
    uint8_t no_gobo = 0;
    // 1: the scene is one object (every vertex is object 0's), and the
    // vertex shader reads that object's record once instead of through each
    // vertex's owner; 0 looks each vertex's owner up (the safe default).
    uint8_t one_object = 0;
    uint8_t zero0 = 0;
    uint32_t samples = 0;
    uint8_t soft_shadow = 0;
    uint8_t landscape = 0;
    // 1: the shader keeps the display modes' data views (normals, UVs,
    // depth, thin walls, ...); a shaded frame's variant goes without them.
    uint8_t display_views = 0;
    // 1: every light of the frame is directional, and the shader goes
    // without the other kinds' code; 0 keeps it (the safe default).
    uint8_t directional_only = 0;
    auto operator<=>(const Forward_Variant_Key&) const = default;
};
static_assert(sizeof(Forward_Variant_Key) == 12);

// The images every material set falls back to, in creation order.
struct Forward_Defaults {
    const Device* device = nullptr;
    Gpu_Image srgb_white, data_white, flat_normal, opaque_black, transparent_black, environment_cube, depth_array,
        black_array, small_table, large_table, anisotropy;
    bool ready = false;
};

// 54 MiB and a 32-byte header: three axes of 768 x 768 cells of eight
// surface depths.
inline constexpr uint64_t thin_walls_buffer_bytes = 56'623'136;

// The measurement buffer's head: the padded box, whether anything was
// measured, and the request's thin_wall_min.
struct Thin_Wall_Header {
    float min[3] = {};
    float valid = 0.0f;
    float max[3] = {};
    float thin_wall_min = 0.0f;
};
static_assert(sizeof(Thin_Wall_Header) == 32);

// What the last measurement was drawn for.
struct Thin_Wall_Key {
    uint64_t geometry = 0, placement = 0, pose = 0;
    bool animated = false;
    int32_t clip = 0;
    float time = 0.0f;
};

struct Thin_Wall_Resources {
    const Device* device = nullptr;
    Gpu_Buffer placeholder;
    Gpu_Buffer measurement;
    VkPipeline pipeline = VK_NULL_HANDLE;
    bool measured = false;
    Thin_Wall_Key key;
    // The buffer binding 52 was last written with, and into which sets.
    VkBuffer bound = VK_NULL_HANDLE;
    VkDescriptorSet bound_first = VK_NULL_HANDLE;
    size_t bound_count = 0;
    uint64_t header_writes = 0, measurements = 0;  // what the stage recorded so far
};

struct Scene_Texture_Size {
    uint32_t width = 0, height = 0, linear = 0;
};

// A keyed image of a replaced scene, kept until a later scene takes it
// back: its byte size (width x height x 4, a third more with a mip chain),
// the stamp it was kept under, its device and its average colour.
struct Kept_Texture {
    Gpu_Image image;
    uint64_t bytes = 0;
    uint64_t stamp = 0;
    const Device* device = nullptr;
    uint32_t average = 0;
};

struct Kept_Textures {
    std::unordered_map<uint64_t, Kept_Texture> entries;
    uint64_t kept_bytes = 0;
    uint64_t stamp_counter = 0;
    uint64_t staged_count = 0;  // textures staged by full uploads and refreshes
};

// In 64 bits: width x height x 4, plus a third of that with two or more
// levels.
uint64_t kept_texture_bytes(uint32_t width, uint32_t height, uint32_t mip_levels);
// Puts an image under its key (replacing and destroying an older one of the
// same key).
void kept_texture_put(Kept_Textures& kept, uint64_t key, Gpu_Image& image, const Device* device, uint32_t average,
                      Gpu_Allocator& allocator);
// Removes the oldest entries until the kept bytes are at most `limit`.
void kept_textures_evict(Kept_Textures& kept, uint64_t limit, Gpu_Allocator& allocator);
void kept_textures_release(Kept_Textures& kept, Gpu_Allocator& allocator);

struct Forward_Scene {
    const Device* device = nullptr;
    uint64_t scene_id = 0;
    uint32_t built_samples = 0;
    uint32_t built_soft_samples = 0;
    // The views, lights and gobo flags of the variants in the batches'
    // pipeline slots (variant_state of the forward pass).
    uint8_t built_views = 0;
    // The upload started the batches' one-sample pipelines and has not
    // waited for them: batch_pipelines_take does, before the first draw.
    bool pipelines_pending = false;
    uint64_t placement_hash = 0;
    Gpu_Buffer object_of_vertex_buffer;
    Gpu_Buffer object_buffer;
    std::vector<Gpu_Object> object_records;
    std::vector<uint32_t> first_batch;
    bool uploaded = false;
    Gpu_Buffer position_buffer, attribute_buffer, index_buffer;
    Gpu_Buffer material_buffer, skin_buffer, joint_buffer;
    std::vector<Affine_Rows> joint_scratch, bone_scratch;
    uint64_t combined_hash = 0;
    bool restage_valid = false;
    uint64_t material_hash = 0;
    uint64_t pose_key = 0;
    uint64_t staged_material_hash = 0;
    bool materials_staged = false;
    uint64_t material_generation = 0;
    Box6 running_box = empty_box;
    bool is_static = false;
    std::vector<Gpu_Image> textures;
    std::vector<Scene_Texture_Size> texture_sizes;
    std::vector<uint64_t> texture_keys;
    Gpu_Buffer texture_average_buffer;
    uint64_t geometry_id = 0;
    uint64_t skin_id = 0;
    std::vector<VkDescriptorSet> material_sets;
    std::array<uint64_t, 2> shadow_views{};
    std::vector<Draw_Batch> batches;
    std::vector<uint32_t> batched_triangles;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    Box6 placed_bounds = empty_box, source_bounds = empty_box;
    // Per bone, the box of the vertices it moves (in bind space), and
    // whether some vertex follows no bone.
    std::vector<Box6> joint_boxes;
    bool joint_boxes_unbound = false;
    Box6 draw_bounds = empty_box;
    // The placed copy of the positions (bounds and the facing check).
    Placed_Geometry placed;
    // A zeroed probe table (a count of 0: no probes), at forward binding 48
    // of the sets until the environment probes bind their own table, and in
    // frames whose probe table could not be made.
    Gpu_Buffer empty_probe_table;
    // Level-of-detail pieces: the running build, the adopted results and
    // the camera's and the key light's cascades' selections of this frame.
    std::unique_ptr<Level_Build> level_build;
    Piece_Set pieces;
    Piece_Selection camera_pieces;
    std::array<Piece_Selection, 4> cascade_pieces;
    // A thumbnail's coarse index lists, for the passes that need no more:
    // at its pixels, and at the probes' coverage texels.
    Coarse_Stream coarse, coverage;
};

// Bounds of a position list (min x, y, z, max x, y, z): ±0.5 for none; NaN
// running values are replaced by the next value; an axis thinner than 1e-6
// is widened by 5e-7 on each side.
Box6 positions_bounds(std::span<const float> positions);
// Grows `box` to take in `other`; NaN values of `other` are passed over.
void grow_box(Box6& box, const Box6& other);

// FNV-1a 64 over the bytes, then one step with the byte count.
uint64_t fnv_bytes_then_length(uint64_t hash, std::span<const uint8_t> bytes);

// The forward shader's material features (Sheen, Specular, ...) a batch of
// the material is drawn with.
uint32_t material_features(const wire::MaterialRecord& material);
// Whether a batch of the material draws both sides.
bool material_two_sided(const wire::MaterialRecord& material);
// Regroups the request's triangles into batches of one object and one
// material and returns the batched index list (whole triangles).
std::vector<uint32_t> build_batches(Forward_Scene& scene, const Request_View& request);
// The world boxes of a static scene's batches after its placements changed.
void batch_world_boxes(Forward_Scene& scene, const Request_View& request);

// Defaults: built once per device; `forward_defaults_destroy` empties the
// record.
Vk_Error forward_ensure_defaults(Forward_Defaults& defaults, Render_Context& context, Gpu_Allocator& allocator);
void forward_defaults_destroy(Forward_Defaults& defaults, Gpu_Allocator& allocator);

// The 32-byte zeroed placeholder for the thin-walls binding.
Vk_Error thin_walls_ensure(Thin_Wall_Resources& record, const Device& device, Gpu_Allocator& allocator);
void thin_walls_release(Thin_Wall_Resources& record, Gpu_Allocator& allocator);

}  // namespace tarnwick::render
