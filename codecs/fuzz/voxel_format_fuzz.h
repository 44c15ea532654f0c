// One harness for the voxel readers: tv_decode of a given format over
// arbitrary bytes must refuse with a terminated text and nothing owned, or
// return a mesh whose indices, material ids and frame tags stay within their
// arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tarnwick/codecs/voxels/abi.h"

inline int fuzz_voxel_format(uint32_t format, const uint8_t* data, size_t size, ReadFileFn read_file = nullptr) {
    VoxelMesh mesh;
    int32_t ok = tv_decode(format, data, static_cast<int64_t>(size), nullptr, nullptr, read_file, nullptr, &mesh);
    if (std::memchr(mesh.error, 0, sizeof mesh.error) == nullptr) std::abort();
    if (ok) {
        for (int32_t i = 0; i < mesh.index_count; ++i)
            if (mesh.indices[i] >= static_cast<uint32_t>(mesh.vertex_count)) std::abort();
        for (int32_t t = 0; t < mesh.index_count / 3; ++t)
            if (mesh.triangle_materials[t] >= static_cast<uint32_t>(mesh.material_count)) std::abort();
        if (mesh.frame_tags)
            for (int32_t v = 0; v < mesh.vertex_count; ++v)
                if (mesh.frame_tags[v] >= mesh.frame_part_count) std::abort();
    } else if (mesh.positions || mesh.vertex_count) {
        std::abort();
    }
    tv_mesh_free(&mesh);
    return 0;
}
