// The passes the glTF importer runs over a parsed document before it reads
// any accessor: the scene-root repair of files whose scenes list child nodes
// beside their parents, the decoding of Draco-compressed primitives and the
// decoding of meshopt-compressed buffer views. Their bodies live beside the
// Draco and meshoptimizer glue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/base/cancel.h"
#include "tarnwick/import/gltf/gltf_document.h"

namespace tarnwick {

class MeshBudget;

// One block of decoded Draco data, kept alive by the importer until its
// decode returns. The pass appends a GltfBuffer over the bytes (sharing
// `bytes` as its storage, loaded, no URI) and a GltfBufferView over that
// whole buffer (offset 0, stride 0, target 34962) to the document, and points
// the rewritten accessor at that view; `buffer` and `buffer_view` are their
// indices.
struct DecodedBufferView {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int32_t buffer = -1;
    int32_t buffer_view = -1;
};

// The file bytes with every scene's "nodes" list replaced by the root
// ancestors of its entries (repeats dropped), a .glb rebuilt around the new
// JSON chunk; nothing when no index changed or the file cannot be read.
std::optional<std::vector<uint8_t>> repair_scene_roots(std::span<const uint8_t> bytes);

// Decodes every primitive whose `has_draco` is set and clears the flag; the
// decoded blocks go into `decoded`. Returns the empty text, or the first
// failure's text beginning "gltf: " ("gltf: cancelled" among them).
std::string decode_draco_primitives(GltfDocument& document, std::vector<DecodedBufferView>& decoded,
                                    MeshBudget& budget, CancelCheck cancel, void* user);

// Decodes every buffer view compressed with EXT_meshopt_compression (the
// parsed record) or KHR_meshopt_compression (the view's raw extension text)
// into the view's `decoded` bytes, sets `has_decoded` and clears
// `has_meshopt`. Returns the empty text, or the first failure's text
// beginning "gltf: " ("gltf: cancelled" among them).
std::string decode_meshopt_views(GltfDocument& document, MeshBudget& budget, CancelCheck cancel, void* user);

}  // namespace tarnwick
