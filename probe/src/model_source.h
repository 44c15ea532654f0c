// Reading a model for the probe: the decode of a model file's bytes into a
// checked Scene and the model's folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "tarnwick/base/result.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::probe {

// The model decoders' pipeline on the bytes: the viewer budget or the
// background one, texture maps capped at `texture_size` pixels (0: 2048; the
// view's size, when given, sizes them for the view, else for half the cap a
// side). The bytes alone choose the decoder: `extension` (the file's, with
// its dot; may be empty) is passed along but chooses nothing, and bytes no
// decoder recognises are "unrecognised mesh format" under any name. Texts
// are the pipeline's ("unrecognised mesh format", the decoder's, the checks'
// and the budget's).
Result<Scene> decode_model(std::span<const uint8_t> bytes, std::string_view folder, bool viewer_budget,
                           uint32_t texture_size, std::string_view extension = {}, uint32_t view_width = 0,
                           uint32_t view_height = 0);

// The folder of the path made absolute, as UTF-8; empty when that fails.
std::string model_folder(std::string_view path);

// The largest model file the probe reads: the viewer's own cap.
inline constexpr uint64_t model_file_limit = uint64_t(2) << 30;

// The model loader of the modes that take a model path: a regular file of
// at most model_file_limit bytes mapped and decoded (texture maps sized for
// the view when given; the viewer budget or the background one). Prints
// "cannot read <path>: <reason>" or "mesh decode failed for <path>: <reason>"
// on standard error and returns false when the scene was not filled.
bool load_model(std::string_view path, Scene& scene, bool viewer_budget, uint32_t texture_target,
                uint32_t view_width = 0, uint32_t view_height = 0);


}  // namespace tarnwick::probe
