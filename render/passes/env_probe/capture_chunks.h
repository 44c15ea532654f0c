// The pieces a probe capture draws: each batch of a static scene cut into
// runs of consecutive triangles with their placed boxes, so that a cube
// face leaves out the parts of a large batch it cannot see. A face of a
// million-triangle batch otherwise draws the whole batch six times over.
#pragma once

#include <cstdint>
#include <vector>

#include "passes/forward_scene/forward_scene.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t capture_chunk_triangles = 512;

struct Capture_Chunk {
    uint32_t batch = 0;
    uint32_t first_index = 0;
    uint32_t index_count = 0;
    Box6 box = empty_box;  // placed; empty when unknown (always drawn)
};

// The chunks of the scene's batches in drawing order, each batch's index
// range covered exactly by runs of at most `per_chunk` triangles. A scene
// that is not static, or whose request does not hold the geometry the
// batches were made from, gets one chunk a batch with the batch's box.
std::vector<Capture_Chunk> capture_chunks_of(const Forward_Scene& scene, const Request_View& request,
                                             uint32_t per_chunk = capture_chunk_triangles);

}  // namespace tarnwick::render
