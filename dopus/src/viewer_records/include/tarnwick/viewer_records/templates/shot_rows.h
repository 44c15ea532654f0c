// The shot rows of the shot templates card from the template being edited,
// and the rows' buttons that move a shot up or down the template.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/panels/display/motion_controls.h"
#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

class ShotsCard;

// One entry per shot (the panel shows the first 32): its role as the name,
// its switch, size, output text ("MP4+PNG" for a shot writing a movie and
// frames) and whether it can be produced alone (PNG, JPEG, PNG sequence).
std::vector<ShotRowEntry> shot_row_entries(const ShotTemplate& t);

// "Move this shot up" (0x29000 + i) swaps shot i with i - 1 of the card's
// working template, "Move this shot down" (0x2A000 + i) with i + 1, for i
// below 32, and refreshes the card. False for any other id, while a run
// goes, or when the other shot does not exist.
bool shot_row_press(ShotsCard& card, int32_t id);

}  // namespace tarnwick::dopus
