// The two per-device stores beside every pipeline: the Vulkan pipeline cache
// seeded from and written back to the file TARNWICK_PIPELINE_CACHE names, and
// the refusal memory of the pipeline fallbacks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gpu/device.h"

namespace tarnwick::render {

// Opens the cache when TARNWICK_PIPELINE_CACHE is set; silent on failure.
void pipeline_cache_open(Device& device);
// Writes the cache data back (through a temporary file beside the target,
// then a rename, so helpers sharing one file never see a half-written one)
// and destroys the cache. Needs the VkDevice alive and idle.
void pipeline_cache_close(Device& device);

// Always sets device.refusals; reads TARNWICK_REFUSE_PIPELINE.
void pipeline_refusals_open(Device& device);
void pipeline_refusals_close(Device& device);

// The names of TARNWICK_REFUSE_PIPELINE's value: split at ",", trimmed,
// empty pieces dropped.
std::vector<std::string> parse_refused_names(const std::string& value);

// Operations of the refusal memory; each holds its lock for itself only.
bool refusal_names_hit(const Device& device, const std::string& vert, const std::string& frag,
                       const std::string& geom);
std::optional<Replacement_Triple> refusal_lookup(const Device& device, const std::string& key);
// Inserts only when the key is absent; an existing entry never changes.
void refusal_remember(const Device& device, const std::string& key, const Replacement_Triple& triple);

}  // namespace tarnwick::render
