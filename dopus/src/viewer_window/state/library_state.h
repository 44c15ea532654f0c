// The records the window state keeps for viewer_window/galleries/window_libraries.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/ui/swatch_pictures.h"
#include "tarnwick/viewer/backdrop_library.h"
#include "tarnwick/viewer/env_library.h"
#include "tarnwick/viewer/gobo_library.h"

namespace tarnwick::dopus {

// What a library request reads.
enum LibraryFlags : uint32_t {
    library_environments = 1,
    library_floor_categories = 2,
    library_floors = 4,
    library_gobos = 8,
    library_backdrops = 16,
    library_import_floors = 32,  // import floor packages first (implies floors)
    library_all = 31,
};

inline constexpr int32_t kFloorCategories = 13;
inline constexpr uint32_t kEnvironmentControlBase = 0x1B000;
inline constexpr uint32_t kFloorControlBase = 0x16000;

// One floor of the user's library as the worker lists it.
struct LibraryFloor {
    uint64_t id = 0;
    std::string name;
};

// One request's result; the poster owns it until the post succeeds, then
// the window.
struct LibraryLists {
    uint64_t serial = 0;
    float load_ms = 0;
    uint32_t flags = 0;  // the adopter clears the bits of stale categories
    std::vector<std::string> environments;              // 1: UTF-8 paths in gallery order
    std::vector<ui::BgraImage> environment_swatches;    // 1: one a path (empty when it has none)
    std::vector<ui::BgraImage> floor_category_swatches; // 2: 13, one a category
    std::vector<LibraryFloor> floors;                   // 4
    std::vector<ui::BgraImage> floor_swatches;          // 4: one a floor
    std::string import_note;                            // 32: when a package was imported
    std::vector<GoboEntry> gobos;                       // 8
    std::vector<BackdropEntry> backdrops;               // 16
};

// Names without pictures, for control callers.
struct GalleryList {
    std::vector<std::string> environments;
    std::vector<LibraryFloor> floors;
};

// What the window keeps of its libraries.
struct LibraryState {
    uint64_t serial = 0;       // the newest request
    int32_t outstanding = 0;   // requests not answered yet
    std::array<uint64_t, 5> adopted{};  // the newest serial adopted, for categories 1, 2, 4, 8, 16
    bool requested_once = false;
    bool gallery_listed = false;
    float load_ms = 0, adopt_ms = 0;
    std::vector<std::string> environments;  // UTF-8 paths
    int32_t environment_index = -1;         // 1-based; 0 none; below 0 never chosen
    std::shared_ptr<ui::SwatchPictures> environment_swatches = std::make_shared<ui::SwatchPictures>();
    ui::SwatchPictures floor_category_swatches, floor_swatches;
    std::vector<uint64_t> floor_ids;
    std::vector<std::u16string> floor_names;
    uint64_t current_floor = 0;
    std::vector<GoboEntry> gobos;
    std::vector<BackdropEntry> backdrops;
    // The gobo and backdrop tiles' pictures, one slot an entry.
    std::shared_ptr<ui::SwatchPictures> gobo_swatches, backdrop_swatches;
    std::u16string pending_notice;  // moved into the gobo card when the gobos arrive
    // Takes the shown picture into the user's environments folder.
    EnvLibraryJob environment_job;
    // A removal of the user's HDRI, gobo or floor is under way.
    bool removal_running = false;
};

// What a removal job did: the library (library_environments, library_gobos
// or library_floors) and whether the files went to the Recycle Bin.
struct LibraryRemoval {
    uint32_t library = 0;
    bool removed = false;
};

}  // namespace tarnwick::dopus
