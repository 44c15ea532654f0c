// Landscape surfaces: a landscape's surface layers are painted with the
// presentation floor's materials (a named floor 1..12 or a user floor hash).
// Each wanted surface is decoded once on a worker thread of its own into a
// 1024 x 1024 albedo and a 1024 x 1024 two-channel normal picture; the frame
// drawing stages finished ones into a host buffer and the frame recorder
// copies them into one of the eight layers of two mip-mapped array images,
// which every material set sees at bindings 54 (albedo) and 55 (normal).
//
// Ownership: the `Surface_Arrays` record is a member of the landscape record
// (`Forward_Pass::landscape.surfaces`), whose release calls
// `landscape_surfaces_destroy`. The record owns
// its decode threads: destroying a job joins its thread, so no thread
// outlives the record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "tarnwick/base/result.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t surface_side = 1024;
inline constexpr uint32_t surface_slot_count = 8;
inline constexpr uint32_t surface_mip_levels = 11;  // 1024 down to 1
inline constexpr uint64_t surface_albedo_bytes = uint64_t(surface_side) * surface_side * 4;  // 4 MiB
inline constexpr uint64_t surface_normal_bytes = uint64_t(surface_side) * surface_side * 2;  // 2 MiB
// One staged surface: the albedo picture, then the normal picture.
inline constexpr uint64_t surface_staging_stride = 6ull << 20;
inline constexpr uint32_t landscape_layer_record_bytes = 64;
inline constexpr uint32_t landscape_surface_kind = 20;
inline constexpr uint32_t forward_binding_surface_albedo = 54;
inline constexpr uint32_t forward_binding_surface_normal = 55;

// A floor material (library 1..12, user 0) or a user floor (library 0,
// user hash).
struct Surface_Key {
    int32_t library = 0;
    uint64_t user = 0;
    bool operator==(const Surface_Key&) const = default;
};
static_assert(sizeof(Surface_Key) == 16);

// One decode: the thread runs `surface_decode` on the job and writes only
// the job; the render thread reads `done`, joins, and only then takes the
// pixels. The destructor joins a thread still running.
struct Surface_Decode_Job {
    Surface_Key key;
    std::string user_folder;      // the user's prepared floors (empty: none)
    std::vector<uint8_t> albedo;  // 1024 x 1024 RGBA
    std::vector<uint8_t> normal;  // 1024 x 1024 RG
    std::atomic<bool> success{false};
    std::atomic<bool> done{false};
    std::thread thread;
    Surface_Decode_Job() = default;
    Surface_Decode_Job(const Surface_Decode_Job&) = delete;
    Surface_Decode_Job& operator=(const Surface_Decode_Job&) = delete;
    ~Surface_Decode_Job();
};

struct Surface_Slot {
    Surface_Key key;
    bool filled = false;  // set by the recorder once both pictures are in the layer
};

// A surface staged this frame and not yet copied into its layer.
struct Surface_Upload {
    int32_t slot = 0;
    int32_t reserved = 0;
    uint64_t offset = 0;  // of the albedo picture in the staging buffer; the normal follows 4 MiB later
};
static_assert(sizeof(Surface_Upload) == 16);

struct Surface_Arrays {
    Gpu_Allocator* allocator = nullptr;
    Gpu_Image albedo;  // 1024 x 1024 x 8 layers, 11 mips, R8G8B8A8_SRGB
    Gpu_Image normal;  // the same, R8G8_UNORM
    std::array<Surface_Slot, surface_slot_count> slots{};
    std::vector<std::unique_ptr<Surface_Decode_Job>> jobs;
    std::vector<Surface_Upload> uploads;
    std::vector<Surface_Key> failed;  // never tried again while the record lives
    Gpu_Buffer staging;               // the pictures of `uploads`
    bool first_transition = false;    // the arrays still wait for their first layout change
    bool pending = false;             // some wanted surface is not resident yet
    // What binding 54/55 of the material sets was last written with.
    VkImageView bound_view = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> bound_sets;
    uint64_t bound_releases = 0;
};

// The request's surface layer records (kind 20), at most eight, in request
// order; each pointer is one 64-byte layer record.
struct Surface_Layers {
    std::array<const uint8_t*, surface_slot_count> records{};
    uint32_t count = 0;
};
Surface_Layers landscape_surface_layers(const Request_View& request);

// The surfaces the layers want, one per layer that wants one, in layer
// order: value v (f32 at byte 16) > 0 with 1 <= trunc(v) <= 12 wants library
// trunc(v); v == 0 with a nonzero hash (u64 at byte 8) wants that user
// floor; anything else wants nothing.
struct Surface_Wants {
    std::array<Surface_Key, surface_slot_count> keys{};
    uint32_t count = 0;
    bool contains(const Surface_Key& key) const;
};
Surface_Wants landscape_wanted_surfaces(const Surface_Layers& layers);

// The slot 0..7 that is filled and holds `key`, or -1.
int32_t surface_layer_slot(const Surface_Arrays& arrays, const Surface_Key& key);

// The slot a newly decoded surface goes to: the first slot neither filled
// nor in the upload list, else the first slot not in the upload list whose
// key is no longer wanted, else -1.
int32_t surface_slot_for_upload(const Surface_Arrays& arrays, const Surface_Wants& wanted);

// Makes the two array images (every layer undefined until the recorder's
// first transition) for the allocator; the allocator's error otherwise,
// with nothing left behind.
Vk_Error surface_arrays(Surface_Arrays& arrays, Gpu_Allocator& allocator);

// The 1024 x 1024 picture of a floor file with `channels` channels (4 or
// 2): square, a power of two and at least 1024 a side, halved by 2 x 2
// rounded averages down to 1024. Errors: the floor reader's refusals, or
// "landscape surface: <path> is not a power of two of at least 1024 a side".
Result<std::vector<uint8_t>> surface_load(const std::string& path, uint32_t channels);
// The decode thread's body: the floor folder and stem of the key, then the
// albedo and normal pictures; sets success on the way and done last.
void surface_decode(Surface_Decode_Job& job);

// The per-frame step: wanted surfaces, decode jobs started and collected
// (waited for when `flags` bit 0 asks for complete renders), finished ones
// staged into free slots, and the pending flag. Failures are logged and the
// frame goes on. `arrays.uploads` is non-empty when something was staged,
// and the frame drawing then restarts the accumulation.
void landscape_surfaces_prepare(Surface_Arrays& arrays, Render_Context& context, const Request_View& request);

// One layer of a 2D array image from tightly packed bytes at `offset`, with
// its whole mip chain; the layer ends shader-read-only.
void array_layer_upload(VkCommandBuffer cb, Gpu_Image& image, VkBuffer source, uint64_t offset, uint32_t layer);
// The recorder's surface stage: the arrays' first transition, then every
// pending upload into its layer; the slots are marked filled and the upload
// list emptied.
void landscape_surfaces_record(VkCommandBuffer cb, Surface_Arrays& arrays);

// Joins and frees every decode job, frees the lists, destroys the images and
// the staging buffer, and clears the record.
void landscape_surfaces_destroy(Surface_Arrays& arrays);

}  // namespace tarnwick::render
