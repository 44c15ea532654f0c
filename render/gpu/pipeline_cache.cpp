#include "gpu/pipeline_cache.h"

#include <filesystem>

#include <fmt/format.h>

#include "gpu/force.h"
#include "gpu/log_stream.h"
#include "gpu/vk_dispatch.h"
#include "tarnwick/base/files.h"

namespace tarnwick::render {

void pipeline_cache_open(Device& device) {
    const std::string& file = device.options.pipeline_cache_file;
    if (file.empty()) return;
    device.pipeline_cache_path = file;
    // A missing or unreadable cache seeds an empty one.
    Result<std::vector<uint8_t>> read = read_file(std::filesystem::u8path(file));
    const std::vector<uint8_t> initial = read.ok() ? std::move(read.value()) : std::vector<uint8_t>{};
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = initial.size();
    info.pInitialData = initial.empty() ? nullptr : initial.data();
    VkPipelineCache cache = VK_NULL_HANDLE;
    if (vk.vkCreatePipelineCache(device.device, &info, nullptr, &cache) != VK_SUCCESS) return;
    device.pipeline_cache = cache;
    log_stream_fmt(log_info, "[INFO] tarnwick_render: pipeline cache {} seeded with {} bytes", file, initial.size());
}

// What the file keeps is the driver's to say: Mesa 22's lavapipe answers
// vkGetPipelineCacheData with the 32-byte header alone and ignores initial
// data, so with it every helper makes its pipelines anew; what it keeps
// between processes are the compiled shaders in Mesa's own disk cache
// (MESA_SHADER_CACHE_DIR), which spares the machine-code compile but not
// the translation of each pipeline's SPIR-V.
void pipeline_cache_close(Device& device) {
    if (!device.pipeline_cache) return;
    size_t size = 0;
    if (vk.vkGetPipelineCacheData(device.device, device.pipeline_cache, &size, nullptr) == VK_SUCCESS && size > 0) {
        std::vector<uint8_t> data(size);
        if (vk.vkGetPipelineCacheData(device.device, device.pipeline_cache, &size, data.data()) == VK_SUCCESS) {
            data.resize(size);
            // Through a flushed temporary and a rename, so that a helper
            // reading the file, or another helper writing it at the same
            // moment, only ever sees a complete cache. A failed write is not
            // reported; the next start seeds empty.
            try {
                replace_file(std::filesystem::u8path(device.pipeline_cache_path), data);
            } catch (...) {
            }
        }
    }
    vk.vkDestroyPipelineCache(device.device, device.pipeline_cache, nullptr);
    device.pipeline_cache = VK_NULL_HANDLE;
    device.pipeline_cache_path.clear();
}

void pipeline_refusals_open(Device& device) {
    auto refusals = std::make_unique<Pipeline_Refusals>();
    refusals->refused_names = device.options.refused_pipelines;
    if (!refusals->refused_names.empty())
        log_stream_fmt(log_info, "[INFO] tarnwick_render: {} refuses {}", "TARNWICK_REFUSE_PIPELINE",
                       bracketed_list(refusals->refused_names));
    device.refusals = std::move(refusals);
}

void pipeline_refusals_close(Device& device) { device.refusals.reset(); }

bool refusal_names_hit(const Device& device, const std::string& vert, const std::string& frag,
                       const std::string& geom) {
    if (!device.refusals) return false;
    std::lock_guard guard(device.refusals->lock);
    for (const std::string& name : device.refusals->refused_names)
        if (name == vert || name == frag || (!geom.empty() && name == geom)) return true;
    return false;
}

std::optional<Replacement_Triple> refusal_lookup(const Device& device, const std::string& key) {
    if (!device.refusals) return std::nullopt;
    std::lock_guard guard(device.refusals->lock);
    const auto it = device.refusals->remembered.find(key);
    if (it == device.refusals->remembered.end()) return std::nullopt;
    return it->second;
}

void refusal_remember(const Device& device, const std::string& key, const Replacement_Triple& triple) {
    if (!device.refusals) return;
    std::lock_guard guard(device.refusals->lock);
    device.refusals->remembered.try_emplace(key, triple);
}

}  // namespace tarnwick::render
