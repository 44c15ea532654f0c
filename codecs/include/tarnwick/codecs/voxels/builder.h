// The working record that every voxel reader and mesh producer appends to,
// and the growable arrays it is made of. Nothing here throws: a failed
// allocation is a false result and leaves the array as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "tarnwick/codecs/voxels/abi.h"

namespace tarnwick::codecs {

// A growable array of plain records on the library's heap (malloc), so that
// its buffer can be handed over to a VoxelMesh and released by tv_mesh_free.
template <class T>
struct Grow {
    static_assert(std::is_trivially_copyable_v<T>);
    T* data = nullptr;
    int64_t length = 0;
    int64_t capacity = 0;

    // Makes room for at least `wanted` elements in all.
    bool reserve(int64_t wanted) {
        if (wanted <= capacity) return true;
        if (wanted < 0 || static_cast<uint64_t>(wanted) > SIZE_MAX / sizeof(T)) return false;
        int64_t grown = capacity < 8 ? 8 : capacity + capacity / 2;
        if (grown < wanted || static_cast<uint64_t>(grown) > SIZE_MAX / sizeof(T)) grown = wanted;
        void* block = std::realloc(data, static_cast<size_t>(grown) * sizeof(T));
        if (!block) return false;
        data = static_cast<T*>(block);
        capacity = grown;
        return true;
    }
    bool push(const T& value) {
        if (length == capacity && !reserve(length + 1)) return false;
        data[length++] = value;
        return true;
    }
    // Appends without a capacity check: the caller reserved first.
    void push_reserved(const T& value) { data[length++] = value; }
    // Gives the buffer away; the array is empty afterwards.
    T* release() {
        T* out = data;
        data = nullptr;
        length = capacity = 0;
        return out;
    }
    void free() {
        std::free(data);
        data = nullptr;
        length = capacity = 0;
    }
};

struct MeshOutput {
    Grow<float> positions;  // 3 per vertex
    Grow<float> normals;    // 3 per vertex
    Grow<uint16_t> frame_tags;
    Grow<uint32_t> indices;
    Grow<uint32_t> triangle_materials;
    Grow<VoxelMaterial> materials;
    Grow<VoxelFramePart> frame_parts;
    Grow<VoxelFrameKey> frame_keys;
    int64_t sample_count = 0;
    std::string_view clip_name;  // not owned
    bool z_up = false;
    Grow<float> density;
    int32_t grid_size[3] = {};
    float grid_transform[16] = {};
    float volume_colour[3] = {};
    Grow<float> temperature;
    Grow<float> flame;
    Grow<float> heat;
    float heat_scale = 0;
    int32_t grid_origin[3] = {};
    int32_t grid_step = 0;

    int64_t vertex_count() const { return positions.length / 3; }
    void free_all();
};

// Meshes whose vertex or index count reaches 2^31 are refused: the counts
// cross the interface as 32-bit signed values.
constexpr int64_t max_mesh_elements = INT32_MAX;

// Copies `text` into a fixed field of `capacity` bytes, cut to capacity - 1
// bytes and NUL-terminated.
void copy_name(char* field, size_t capacity, std::string_view text);

}  // namespace tarnwick::codecs
