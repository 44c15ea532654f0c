// The two per-device stores beside every pipeline: the Vulkan pipeline cache
// seeded from and written back to the file the device options name
// (TARNWICK_PIPELINE_CACHE), and the refusal memory of the pipeline
// fallbacks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gpu/device.h"

namespace tarnwick::render {

// Opens the cache when the options name a cache file; silent on failure.
void pipeline_cache_open(Device& device);
// Writes the cache data back (through a temporary file beside the target,
// then a rename, so helpers sharing one file never see a half-written one)
// and destroys the cache. Needs the VkDevice alive and idle.
void pipeline_cache_close(Device& device);

// Always sets device.refusals, with the options' refused pipelines.
void pipeline_refusals_open(Device& device);
void pipeline_refusals_close(Device& device);

// Operations of the refusal memory; each holds its lock for itself only.
bool refusal_names_hit(const Device& device, const std::string& vert, const std::string& frag,
                       const std::string& geom);
std::optional<Replacement_Triple> refusal_lookup(const Device& device, const std::string& key);
// Inserts only when the key is absent; an existing entry never changes.
void refusal_remember(const Device& device, const std::string& key, const Replacement_Triple& triple);

}  // namespace tarnwick::render
