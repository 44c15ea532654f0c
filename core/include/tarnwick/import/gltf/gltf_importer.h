// The glTF 2.0 importer: .gltf (buffers as data URIs or files beside it),
// .glb and .vrm files into one Scene with its materials, textures, lights,
// variants, nodes, bones and clips.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "tarnwick/import/mesh_registry.h"

namespace tarnwick {

// "gltf": .gltf, .glb, .vrm. Failure texts begin "gltf: " ("gltf: cancelled",
// "gltf: parse failed, cgltf_result N", "gltf: this model requires the glTF
// extension ...", "gltf: validation failed, cgltf_result 4: <reason>",
// "gltf: malformed position accessor", budget refusals, ...).
std::unique_ptr<MeshDecoder> make_gltf_decoder();

// True when the file parses and a buffer names a file (a URI that is not a
// "data:" URI, or one shorter than five characters) and has no data of its
// own. False for a parse failure.
bool gltf_references_external_buffers(std::span<const uint8_t> bytes);

}  // namespace tarnwick
