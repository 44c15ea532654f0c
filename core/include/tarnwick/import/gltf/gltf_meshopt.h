// The pieces of the meshopt pass (decode_meshopt_views, in gltf_passes.h)
// that work on one buffer view.
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/import/gltf/gltf_document.h"

namespace tarnwick {

class MeshBudget;

// The COLOR filter of KHR_meshopt_compression, which the meshoptimizer of
// this build does not have; such views are refused.
inline constexpr uint8_t meshopt_filter_color = 4;

// One compressed view as declared: where its stream lies, the decoded element
// size and count, mode (0 none, 1 ATTRIBUTES, 2 TRIANGLES, 3 INDICES) and
// filter (0 none, 1 OCTAHEDRAL, 2 QUATERNION, 3 EXPONENTIAL, 4 COLOR).
struct MeshoptView {
    int32_t buffer = -1;
    uint64_t byte_offset = 0;
    uint64_t byte_length = 0;
    uint64_t byte_stride = 0;
    uint64_t count = 0;
    uint8_t mode = 0;
    uint8_t filter = 0;
};

// The view's EXT_meshopt_compression record when the reader found one, else
// its KHR_meshopt_compression object (read_khr_meshopt); false when it is
// not compressed.
bool meshopt_compression_of(const GltfDocument& document, const GltfBufferView& view, MeshoptView& out);

// The first "KHR_meshopt_compression" object of the view, its members read
// from the raw text as unsigned decimals (anything else counts as absent,
// absent as 0); false when there is none or its "buffer" is absent or names
// no buffer of the document.
bool read_khr_meshopt(const GltfDocument& document, const GltfBufferView& view, MeshoptView& out);

// The refusal text (without "gltf: ") for a declaration that cannot be
// decoded, empty when it can.
std::string check_meshopt_view(const MeshoptView& view);

// Decodes one view into its `decoded` bytes (zero-filled first, the larger
// of count x stride and its declared length) and sets `has_decoded`.
// `base` is the buffer data the budget admitted before the pass and
// `running` the bytes this pass has decoded so far (updated). Texts: "gltf:
// a meshopt-compressed buffer view names a buffer that was not loaded",
// "gltf: a meshopt-compressed buffer view reads past the end of its buffer",
// "gltf: " + a check_meshopt_view refusal, "gltf: this model's meshopt vertex
// stream uses codec version 1, which this build cannot decode", "gltf: " + a
// budget refusal, "gltf: not enough memory to decode a meshopt buffer view",
// "gltf: the meshopt stream in this model could not be decoded
// (meshoptimizer returned N)".
std::string decode_meshopt_view(GltfDocument& document, GltfBufferView& view, const MeshoptView& declared,
                                MeshBudget& budget, uint64_t base, uint64_t& running);

}  // namespace tarnwick
