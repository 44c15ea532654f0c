// The device's capability tiers and the sources of its 1.3 features, named
// below the device so that the options record can hold a forced one.
#pragma once

#include <cstdint>

namespace tarnwick::render {

enum class Tier : int64_t { Baseline = 0, Standard = 1, Enhanced = 2 };
enum class Feature_Source : int64_t { Core = 0, Khr = 1 };

}  // namespace tarnwick::render
