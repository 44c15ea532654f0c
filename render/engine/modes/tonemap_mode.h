// The --tonemap mode's pieces: the configuration file reader and the GPU
// tonemap of a float image for each configuration.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/modes/modes.h"
#include "passes/common/tonemap.h"
#include "target/target.h"
#include "tarnwick/base/result.h"

namespace tarnwick::render {

// One configuration a line, "ev gamma op channel premultiplied"; blank lines
// and lines beginning "#" are skipped. The error text has no line break.
Result<std::vector<Tonemap_Config>> read_tonemap_configs(const std::string& path);
// The same on text already read; `path` only names the file in messages.
Result<std::vector<Tonemap_Config>> parse_tonemap_configs(std::string_view text, const std::string& path);

// Uploads width x height RGBA floats into the context's tonemap stage, tone
// maps them with `config` and copies the B,G,R,A bytes into `out` (width x
// height x 4 bytes).
Vk_Error tonemap_host_image(Render_Target& target, Tonemap_Pass& pass, Render_Context& context,
                            std::span<const float> pixels, uint32_t width, uint32_t height,
                            const Tonemap_Config& config, std::span<uint8_t> out);

}  // namespace tarnwick::render
