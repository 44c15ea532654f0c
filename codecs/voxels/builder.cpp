/*
 * Releases a mesh's arrays and copies text into fixed-size fields.
 */
#include "tarnwick/codecs/voxels/builder.h"

namespace tarnwick::codecs {

void MeshOutput::free_all() {
    positions.free();
    normals.free();
    frame_tags.free();
    indices.free();
    triangle_materials.free();
    materials.free();
    frame_parts.free();
    frame_keys.free();
    density.free();
    temperature.free();
    flame.free();
    heat.free();
}

// Cuts text to fit and terminates it: a capacity of 8 keeps 7 bytes. Zero capacity writes nothing.
void copy_name(char* field, size_t capacity, std::string_view text) {
    if (capacity == 0) return;
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    if (n) std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace tarnwick::codecs
