// The global illumination step of a frame: the parameter buffer the traced
// illumination reads (gi_params' layout), made and filled on devices that
// trace rays. The header and the light records are written again only
// when what they are made of changes, the albedo table only for a new
// scene or new materials.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Ao_Pass;
struct Forward_Pass;
struct Rt_Scene;

struct Gi_Pass {
    Gpu_Allocator* allocator = nullptr;  // the buffer was made with
    Gpu_Buffer buffer;                   // host visible, mapped, storage
    size_t capacity = 0;                 // in 16-byte entries
    bool traced = false;                 // this frame's traced flag
    uint64_t header_key = 0;             // what entries 0-33 and the ground's were written from
    bool header_written = false;
    uint64_t albedo_key = 0;             // the scene the albedo table was written for
    bool albedo_written = false;
    // Counts of the writes, for the tests of the keys.
    uint64_t header_writes = 0, albedo_writes = 0;
};

// What the parameters read of the frame beside the request.
struct Gi_Frame {
    bool traced = false;  // traced_gi_enabled for this frame
    std::array<float, 3> ground_albedo{0.22f, 0.22f, 0.23f};
};

// The key of the scene the albedo table is made from: the scene, its
// geometry, its materials' generation and its batch count.
uint64_t gi_scene_key(uint64_t scene_id, uint64_t geometry_id, uint64_t material_generation, size_t batches);

// Once per frame, after the acceleration structures, on a device that
// traces rays (nothing elsewhere, nor before the occlusion's traced
// programs exist): the buffer of N + 35 entries for the scene's N batches
// (at least 1), made again when N or the allocator changes, and its
// entries written where their key changed. The context's earlier
// submissions are waited for before the buffer is written.
// Out_Of_Device_Memory when the buffer is not mapped, or the allocator's
// error (the capacity is then 0).
Vk_Error gi_prepare(Gi_Pass& gi, const Ao_Pass& ao, Forward_Pass& forward, Render_Context& context,
                    const Request_View& request, const Gi_Frame& frame);
void gi_destroy(Gi_Pass& gi);

}  // namespace tarnwick::render
