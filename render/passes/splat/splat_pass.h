// Gaussian splats: the request's inline cloud uploaded once per scene, then
// each frame a compute projection of every splat into a screen-space record
// and a 16-bit depth key, a stable two-pass radix sort of the keys (tiles of
// 4096 keys, 256 bins), and indirect draws of the sorted splats. Two ways to
// draw: front first into a splat layer of its own, in six ordered chunks with
// a saturate pass between them that closes the depth where the layer is
// already opaque, then composited over the frame; or directly, back to
// front, in one draw over the frame's colour. Both test against the scene
// depth, so meshes hide the splats behind them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Splat_Stream;

// Binding numbers of the pass's descriptor set; every binding is one storage
// buffer seen by the vertex and compute stages.
enum class Splat_Binding : uint32_t {
    Records = 0,
    Sh = 1,
    Frame = 2,
    Projected = 3,
    Keys = 4,
    Bins = 5,
    Draw = 6,
    Order = 7,
    Blocks = 8,
};
inline constexpr uint32_t splat_binding_count = 9;

inline constexpr uint32_t splat_tile_keys = 4096;
inline constexpr uint32_t splat_bin_count = 256;
inline constexpr uint32_t splat_project_group = 256;

// Flag bits the frame block adds to the section's flags.
inline constexpr uint32_t splat_frame_only_splats = 0x100;
inline constexpr uint32_t splat_frame_quads = 0x200;
inline constexpr uint32_t splat_frame_front_first = 0x400;

// The 176 bytes the recording writes into the Frame buffer each frame.
struct Splat_Frame {
    float view[16] = {};
    float projection[16] = {};  // with the frame's sub-pixel jitter
    float eye[3] = {};
    float one = 1.0f;
    float size[2] = {};
    float log_near = 0.0f;
    float log_range = 0.0f;     // ln(far / near), at least 1e-6
    uint32_t count = 0;
    uint32_t sh_degree = 0;
    uint32_t sh_words = 0;
    uint32_t flags = 0;
};
static_assert(sizeof(Splat_Frame) == 176);
static_assert(offsetof(Splat_Frame, projection) == 64);
static_assert(offsetof(Splat_Frame, eye) == 128);
static_assert(offsetof(Splat_Frame, size) == 144);
static_assert(offsetof(Splat_Frame, log_near) == 152);
static_assert(offsetof(Splat_Frame, count) == 160);
static_assert(offsetof(Splat_Frame, flags) == 172);

struct Splat_Draw_Record {
    uint32_t vertex_count = 3, instance_count = 0, first_vertex = 0, first_instance = 0;
};
// The 112 bytes of the Draw buffer: a head the shaders use (word 0 counts
// the visible splats), then six indirect draws that the sort fills.
struct Splat_Draw {
    uint32_t head[4] = {};
    Splat_Draw_Record records[6];
};
static_assert(sizeof(Splat_Draw) == 112);

struct Splat_Bounds {
    float lo[3] = {}, hi[3] = {};
};

// The bytes of each buffer for n splats (the inline column), in 64 bits.
struct Splat_Sizes {
    std::array<uint64_t, splat_binding_count> bytes{};
    uint64_t largest = 0;
    uint64_t total = 0;
};
Splat_Sizes splat_sizes_for(uint64_t count, uint64_t sh_bytes);

// One of the four view slots' splat layer: its colour, its copy of the
// scene depth, a coverage target for the composite when the frame gives no
// veil, and the set that samples the colour.
struct Splat_Layer {
    const Device* device = nullptr;
    Gpu_Image colour, depth, coverage;
    VkDescriptorSet set = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0;
    bool has_content = false;
};

struct Splat_Pass {
    const Device* device = nullptr;
    Gpu_Allocator* allocator = nullptr;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;  // the set, 8 bytes of compute push constants
    VkPipeline project = VK_NULL_HANDLE, sort_count = VK_NULL_HANDLE, scan = VK_NULL_HANDLE,
               sort_place = VK_NULL_HANDLE;
    VkPipeline direct = VK_NULL_HANDLE;  // made on first use
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::array<Gpu_Buffer, splat_binding_count> buffers{};
    uint64_t geometry_id = 0;
    Splat_Bounds bounds;
    uint32_t count = 0;
    uint32_t sh_degree = 0, sh_words = 0, section_flags = 0;
    // The layer objects.
    VkDescriptorSetLayout layer_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layer_layout = VK_NULL_HANDLE;
    VkDescriptorPool layer_pool = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkPipeline saturate = VK_NULL_HANDLE, composite = VK_NULL_HANDLE, layer_splat = VK_NULL_HANDLE;
    std::array<Splat_Layer, 4> layers{};
    // Five timestamps a frame: start, projected, sorted, draws begin, end.
    VkQueryPool queries = VK_NULL_HANDLE;
    bool timings_pending = false;
    double timestamp_period = 0.0;
    double project_ms = 0.0, sort_ms = 0.0, draw_ms = 0.0;
    bool failed = false;  // the pass could not be made: splats stay undrawn
    std::string refusal;  // why the last cloud was not uploaded ("" when it was)
    // A streamed capture: its state, its projection and pack pipelines (the
    // pack's set of the staging slot and the block pool, 16 bytes of push
    // constants, one descriptor pool a frame row), the capacity in splats
    // the buffers were sized for, the pool's page cap after memory was
    // given back, and the give-back request.
    Splat_Stream* stream = nullptr;
    VkPipeline stream_project = VK_NULL_HANDLE, pack = VK_NULL_HANDLE;
    VkDescriptorSetLayout pack_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout pack_layout = VK_NULL_HANDLE;
    std::array<VkDescriptorPool, 2> pack_pools{};
    uint64_t stream_capacity = 0;
    int64_t page_cap = 0;
    bool give_back = false;
};

// Makes every object but the buffers, the layer images and the direct
// pipeline. Vulkan failures give vk_check's error (No_Feature, Device_Lost);
// a shader that cannot be loaded Shader_Missing; what was made is destroyed.
// A device without a timestamp period gets no query pool and measures
// nothing.
Vk_Error splat_create(const Device& device, Gpu_Allocator& allocator, Splat_Pass& pass);
void splat_destroy(Splat_Pass& pass);

// Robust bounds of the inline cloud: at most about 16384 sampled positions,
// the samples farther than ten median distances from the per-axis median
// dropped, and 1% of the kept ones cut at each end of each axis. All zero
// without splats.
Splat_Bounds splat_bounds_of(const Request_View& request);

// Brings the pass's cloud in line with the request: uploads the inline cloud
// when the pass has none or another scene's (by geometry id, else scene id,
// or another device), frees it when the request carries none. A cloud whose
// buffers exceed the device's storage range or the memory budget is not
// uploaded: `pass.refusal` says why, the log has it once, and nothing is
// drawn. Makes the pass on first need; errors other than a refusal (device
// lost) are returned.
Vk_Error splat_place(Splat_Pass& pass, const Device& device, Gpu_Allocator& allocator, Render_Context& context,
                     const Request_View& request);

// The frame block and the draw commands of one frame.
Splat_Frame splat_frame_of(const Splat_Pass& pass, const Request_View& request, std::array<float, 2> jitter,
                           uint32_t width, uint32_t height, const Helper_Options& options);
Splat_Draw splat_draw_of(const Helper_Options& options);

// Whether the pass has a cloud to draw this frame.
bool splat_ready(const Splat_Pass& pass);

// Before the main pass: writes the frame block and draw commands, projects
// and sorts (timestamps 0 to 2). Nothing without a cloud.
void splat_record_sort(VkCommandBuffer cb, Splat_Pass& pass, const Request_View& request,
                       std::array<float, 2> jitter, uint32_t width, uint32_t height);

struct Splat_Draw_Targets {
    Gpu_Image* colour = nullptr;  // the frame's colour, single-sampled
    Gpu_Image* depth = nullptr;   // the scene depth the splats are tested against
    Gpu_Image* veil = nullptr;    // the frame's veil (R16_SFLOAT), or null: the layer's own coverage
    uint32_t slot = 0;            // view slot 0-3
    bool pick = false;            // the frame reads the layer depth for a pick
};

// After the main pass: draws the sorted splats the layered way (front first
// and a layer target) or directly. Errors of the layer images or the direct
// pipeline end the recording and are returned unchanged.
Vk_Error splat_record_draw(VkCommandBuffer cb, Splat_Pass& pass, const Splat_Draw_Targets& targets);

// The layer of the targets' slot at their size, remade when the size or the
// device changed.
Vk_Error splat_layer_for(Splat_Pass& pass, uint32_t slot, uint32_t width, uint32_t height, Splat_Layer*& out);

// The slot's layer depth when the layered way drew into it this frame (the
// pick reads it), else null.
Gpu_Image* splat_pick_depth(Splat_Pass& pass, uint32_t slot);

// After the frame's fence: the last frame's project, sort and draw times
// from the five timestamps, when they were written.
// True when five ordered timestamps were read.
bool splat_read_timings(Splat_Pass& pass);

// Makes the pass when it has not been made for this device; a pass that
// cannot be made is logged once and left failed (None unless the device
// was lost).
Vk_Error splat_ensure(Splat_Pass& pass, const Device& device, Gpu_Allocator& allocator);

// Frees the nine buffers and the set; nothing is drawn until new ones come.
void splat_free_buffers(Splat_Pass& pass);

// A streamed capture's buffers for `blocks` drawn blocks (c = 1024 blocks,
// e = c + c / 4): the pass's own seven grown when e is over the capacity,
// the block pool bound as Records and the file table as Sh; the Blocks
// buffer is host-visible and holds 8 bytes a block. Sets the count to c.
// Blocks are cut to what the device's storage range holds.
Vk_Error splat_stream_buffers(Splat_Pass& pass, uint64_t& blocks, VkBuffer pool, VkBuffer file_table);

}  // namespace tarnwick::render
