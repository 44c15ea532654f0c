// The records the window state keeps for viewer_window/scene_edits/add_objects.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer_records/composition/composition_records.h"

namespace tarnwick::dopus {

struct ViewerState;

struct AddedObject;

// What the window keeps of its additions.
struct AddRecords {
    uint64_t last_serial = 0;
    uint64_t cutoff_serial = 0;  // an add whose serial is not above it is stale
    int32_t reads_outstanding = 0;
    // Objects added to the list and sent to be composed, read or made.
    uint64_t added_count = 0;
    std::vector<std::unique_ptr<AddedObject>> batch;
    // Where the batch whose composition is in flight reaches, and that
    // composition's generation.
    Bounds pending_bounds;
    uint64_t pending_bounds_generation = 0;
    float placement_ms = 0;
    AddRecords();
    ~AddRecords();
};

// The most objects a scene holds (what a kept scene can list); adding
// beyond it is refused.
inline constexpr size_t kSceneObjectLimit = scene_list_limit;

// Adds an object (a placed light's, a made one) and recomposes; the
// callback runs after its adoption with the new object's index. The index,
// or -1 when refused (no model shown, or the composition refused).
using AddedCallback = std::function<void(ViewerState&, HWND, int32_t)>;
// The notice of a composition that could not start.
inline constexpr char kNotComposedNotice[] = "Those models could not be put in one scene.";

}  // namespace tarnwick::dopus
