// The user's shot templates in the user store "templates.ini" (both the
// roaming and the LocalLow copy). Windows only: the user store is.
#pragma once

#include <vector>

#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

// Both copies joined, the LocalLow copy first (so a roaming template of the
// same name replaces it), each read up to 4 MiB; empty on any failure.
std::vector<ShotTemplate> read_shot_templates();
// Writes the whole list; false when it could not be formatted or written
// (the previous file then stays).
bool save_shot_templates(const std::vector<ShotTemplate>& templates);

}  // namespace tarnwick::dopus
