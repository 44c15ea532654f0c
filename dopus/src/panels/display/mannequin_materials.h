// Which of the shipped mannequin's materials are its body and its joints:
// the two painted with the "authored" preset's colours (kMannequinPresets).
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "tarnwick/scene/material.h"

namespace tarnwick::dopus {

// (joint index, body index) into `materials`, each -1 when absent. The body
// is the first material whose base colour lies within 2^-9 of the authored
// body colour on each channel (a colour stored with three decimals still
// matches); the joints the first other material near the authored joint
// colour.
std::pair<int32_t, int32_t> find_mannequin_materials(std::span<const Material> materials);

}  // namespace tarnwick::dopus
