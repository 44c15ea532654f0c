// Shader loading: every shader is a SPIR-V file "<name>.spv" in the shader
// folder, checked against the size "shaders.manifest" records before the
// driver sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "tarnwick/base/result.h"

namespace tarnwick::render {

struct Manifest_Entry {
    std::string name;
    std::string sha256;
    int64_t bytes = 0;
};

// The options' shader folder (TARNWICK_SHADER_DIR), else "<exe
// folder>/shaders", else "shaders".
std::string shader_folder(const Helper_Options& options);

// Parses a manifest text; fails with the diagnostic of the first bad line.
Result<std::vector<Manifest_Entry>> parse_shader_manifest(const std::string& text, const std::string& path);

// Checks SPIR-V file bytes against the recorded size (0 or less: no check);
// the failure text names `path`.
Result<bool> check_spv(const std::vector<uint8_t>& bytes, int64_t recorded, const std::string& path);

// Shader_Missing (logged) for a file that cannot be read or fails a check;
// No_Loader (or Device_Lost) when the driver rejects the module.
Vk_Error load_shader(const Device& device, const std::string& name, VkShaderModule& module);

}  // namespace tarnwick::render
