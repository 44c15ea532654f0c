// The MagicaVoxel reader: a .vox file held in memory becomes the triangles
// and materials of its scene (models placed by the scene graph, palette and
// material dictionaries), and an animated file a flip-book of frame parts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tarnwick/codecs/voxels/abi.h"
#include "tarnwick/codecs/voxels/builder.h"

namespace tarnwick::codecs {

struct VoxCancel {
    CancelFn function = nullptr;  // null never cancels
    void* user = nullptr;
    bool asked() const { return function && function(user) != 0; }
};

// Appends to `mesh` (all zero on entry). Returns an empty text on success,
// else one of the reader's fixed texts ("vox: not a MagicaVoxel file",
// "vox: a chunk runs past the file", "vox: out of memory", "vox: cancelled",
// "vox: nothing to draw", ...); on failure what was appended stays for the
// caller to release. Memory exhaustion inside the standard containers also
// ends as "vox: out of memory"; nothing is thrown.
std::string_view decode_vox(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel);

}  // namespace tarnwick::codecs
