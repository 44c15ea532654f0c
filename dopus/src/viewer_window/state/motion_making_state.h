// The records the window state keeps for viewer_window/motions/motion_making.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"

namespace tarnwick::dopus {

inline constexpr size_t kRetargetCacheLimit = retarget_cache_limit;
inline constexpr const wchar_t* kNoClipInFile = L"That file holds no clip that could be read";

// One row of the motion library: a clip of a file.
struct MotionLibraryEntry {
    std::wstring name;
    std::wstring path;
    int32_t clip = 0;
};

// An object's clip and its playback settings, by the first bone of its
// skeleton.
struct ObjectClipBinding {
    int32_t first_bone = -1;
    int32_t clip = -1;
    bool has_settings = false;
    int32_t offset = 0;
    float speed = 1.0f;
    bool loop = true;
};

struct MotionMaking {
    std::vector<MotionLibraryEntry> library;
    bool library_requested = false;
    std::wstring status;  // "Playing <name>" or the last error
    std::vector<ObjectClipBinding> object_clips;
    // Clips made by retargeting, oldest first: the ask's key, the first bone
    // they were made for (-1 none, as its 32 bits) and the clip.
    std::vector<KeyedClip> cache;
    bool clip_made = false;
    // Jobs started (cache hits start none), for the status verb and tests.
    uint64_t jobs_started = 0;
};

}  // namespace tarnwick::dopus
