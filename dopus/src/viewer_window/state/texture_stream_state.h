// The records the window state keeps for viewer_window/pane/texture_stream.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer/texture_streamer.h"

namespace tarnwick::dopus {

struct TextureStreamState {
    TextureStreamer streamer;
    // Per texture its full size (the larger source side), for the model of
    // `sizes_key`.
    std::vector<uint32_t> full_sizes;
    uint64_t sizes_key = 0;
    uint32_t stream_generation = 0;
    uint32_t plan_hash = 0;
    bool plan_hash_set = false;
    uint64_t texture_ceiling = 0;  // a ceiling the view state keeps (0 none)
    uint64_t stream_ceiling = 0;   // the ceiling of the last plan
    bool just_adopted = false;     // finished maps were installed since the last settle
    // When finished maps were last installed while no frame has shown them
    // yet (now_seconds, tarnwick/viewer/pane.h); 0 when none waits.
    double swap_at = 0;
    bool delivered = false;
    uint64_t streamed_textures = 0;
    uint64_t plans_made = 0;
    // The look's texture limits (largest, smallest, budget) the last plan
    // was weighed under.
    uint32_t planned_limits[3] = {0, 0, 0};
    bool limits_planned = false;
    // When a look began to wait for the streamer (now_seconds); 0 when none
    // waits.
    double look_wait_since = 0;
    // The last settled view a plan was asked for (width 0: none yet) and
    // the file it showed.
    Camera settled_camera;
    uint32_t settled_width = 0, settled_height = 0;
    std::wstring settled_file;
};

}  // namespace tarnwick::dopus
