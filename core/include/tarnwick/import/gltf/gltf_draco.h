// The pieces of the Draco pass (decode_draco_primitives, in gltf_passes.h)
// that work on one primitive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/import/gltf/gltf_document.h"
#include "tarnwick/import/gltf/gltf_passes.h"

namespace tarnwick {

class MeshBudget;

// Running state of one Draco pass: the buffer-data total the budget had
// admitted before it, the bytes decoded since, and which accessors an
// earlier primitive already re-pointed (a second primitive naming one gets
// its own copy).
struct DracoPassState {
    uint64_t base = 0;
    uint64_t decoded = 0;
    std::vector<uint8_t> repointed;  // one flag per accessor
};

// Decodes the Draco stream of `primitive` (of `document`) and re-points its
// attribute and indices accessors at decoded blocks appended to `decoded` and
// to the document. Texts (empty on success): "gltf: a Draco-compressed
// primitive names a buffer view that was not loaded", "gltf: a
// Draco-compressed primitive's stream reaches past the end of its buffer",
// "gltf: the Draco stream in this model could not be decoded (...)", "gltf:
// the Draco stream in this model decoded to nothing", "gltf: a
// Draco-compressed primitive decodes to N vertices, over the limit of
// 44739242", "gltf: a Draco-compressed primitive has no POSITION attribute in
// its stream", "gltf: a Draco-compressed primitive has no indices accessor",
// "gltf: " + a budget refusal, "gltf: not enough memory to decode a
// Draco-compressed primitive". Nothing in the document changes before every
// check has passed.
std::string decode_draco_primitive(GltfDocument& document, GltfPrimitive& primitive,
                                   std::vector<DecodedBufferView>& decoded, MeshBudget& budget,
                                   DracoPassState& state);

// Moves `bytes` into a new decoded block (a buffer and a whole-buffer view
// appended to the document) and points the accessor at it: offset 0, stride
// of one tightly packed element, the given type, component and count, not
// normalised, no bounds, not sparse.
void repoint_accessor(GltfDocument& document, std::vector<DecodedBufferView>& decoded, int32_t accessor,
                      std::vector<uint8_t> bytes, GltfType type, GltfComponent component, uint64_t count);

}  // namespace tarnwick
