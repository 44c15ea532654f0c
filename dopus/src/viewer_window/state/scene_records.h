// What the window keeps of the scene file it shows and of its autosave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/composition/scene_files/autosave.h"

namespace tarnwick::dopus {

struct SceneFileRecords {
    std::wstring path;  // the scene file shown, empty for none
    uint64_t generation = 0;  // of the newest scene open; older arrivals are dropped
    // Scene files handed to the window being read (open_recovered_scene),
    // never below 0.
    int32_t recovered_reads = 0;
    // The control job that waits for the next arriving scene, 0 none.
    uint64_t scene_job = 0;
    // The host's own scene chooser is open; further asks are ignored.
    bool host_chooser_open = false;
    // The autosave clock (milliseconds of the system tick) and the change
    // count last seen.
    AutosaveClock autosave;
    uint64_t seen_change = 0;
    bool autosave_running = false;
    // The scene files the shown model stands in (newest first) and the
    // model they were listed for (cards/scene_list.h).
    std::vector<SceneFileEntry> listed;
    std::wstring listed_model_path;
    // The scenes card's tile pressed last and when (the system tick): a
    // second press of it within the double-click time opens its scene.
    int32_t pressed_tile = -1;
    uint32_t pressed_at = 0;
};

}  // namespace tarnwick::dopus
