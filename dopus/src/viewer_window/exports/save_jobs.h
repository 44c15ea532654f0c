// The save road shared by the scene save and the model exports: a job
// whose note (SavedNote) comes back through the window's save slot and
// VWM_SAVED.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "tarnwick/viewer_records/boxes/box_records.h"

namespace tarnwick::dopus {

struct SaveBox;

// Runs `job` on a detached thread; its note (or, when it throws, the kind
// and text of `failed`) lands in the save slot, the window's `save_box`,
// made at the first save. False when no thread could be had.
bool save_detached(std::shared_ptr<SaveBox>& save_box, HWND window, std::function<std::unique_ptr<SavedNote>()> job,
                   SavedNote failed = {});

}  // namespace tarnwick::dopus
