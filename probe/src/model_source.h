// Reading a model for the probe: the decode of a model file's bytes into a
// checked Scene and the model's folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::probe {

// The model decoders' pipeline on the bytes: the viewer budget or the
// background one, texture maps capped at `texture_size` pixels (0: the
// pipeline's default). Bytes that no decoder accepts go to the decoder of
// `extension` (the file's, with its dot; may be empty). Texts are the
// pipeline's ("unrecognised mesh format", the decoder's, the checks' and the
// budget's).
Result<Scene> decode_model(std::span<const uint8_t> bytes, std::string_view folder, bool viewer_budget,
                           uint32_t texture_size, std::string_view extension = {});

// The model file at `path` decoded as the thumbnail mode decodes it (the
// file mapped, the bytes offered to the decoders, the extension as the last
// resort). False, after "cannot read PATH: why" or "mesh decode failed: why"
// on standard error, when it does not load; the scene's notes are printed
// as "note: ..." lines.
bool load_model(const std::string& path, Scene& scene, bool viewer_budget, uint32_t texture_size);

// The folder of the path made absolute, as UTF-8; empty when that fails.
std::string model_folder(std::string_view path);


}  // namespace tarnwick::probe
