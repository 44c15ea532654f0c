// The records the window state keeps for viewer_window/pane/pane_frames.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tarnwick/viewer_records/anim/rig_records.h"

namespace tarnwick::dopus {

struct PaneFrameRecords {
    // The recent list wants the next presented frame as the thumbnail of
    // `thumbnail_path`.
    bool thumbnail_wanted = false;
    std::wstring thumbnail_path;
};

}  // namespace tarnwick::dopus
