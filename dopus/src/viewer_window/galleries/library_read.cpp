// The library jobs' reads. They run on detached threads and touch no
// window: only the folders, the libraries and the swatch files.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwick/base/wait_lock.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/floor_library.h"
#include "viewer_window/galleries/window_libraries.h"

namespace tarnwick::dopus {

namespace {

// One floor-package import in the process at a time: it writes the user's
// prepared folder, which two windows' rescans would otherwise write at once.
constinit WaitLock g_importing;

std::vector<LibraryFloor> listed_floors() {
    std::vector<LibraryFloor> out;
    for (const FloorEntry& f : scan_floor_library()) out.push_back(LibraryFloor{f.key, f.name});
    return out;
}

void import_floor_packages(LibraryLists& lists) {
    std::lock_guard<WaitLock> hold(g_importing);
    const FloorPrepareResult prepared = prepare_floors(image_decoders());
    // A pass in which every source failed still says why.
    const std::string failure = prepared.failed > 0 ? prepared.first_error : std::string();
    if (prepared.prepared == 0) {
        lists.import_note = failure;
        return;
    }
    lists.import_note = std::to_string(prepared.prepared) + (prepared.prepared == 1 ? " floor" : " floors") +
                        " taken into your library.";
    if (!failure.empty()) lists.import_note += " " + failure;
}

}  // namespace

void read_libraries(LibraryLists& lists, uint32_t flags) {
    const auto start = std::chrono::steady_clock::now();
    lists.flags = flags;
    if (flags & library_environments) {
        lists.environments = environment_files();
        std::vector<std::string> swatch_paths;
        swatch_paths.reserve(lists.environments.size());
        for (const std::string& p : lists.environments) swatch_paths.push_back(swatch_path_for(p));
        lists.environment_swatches = ui::decode_swatch_files(swatch_paths);
    }
    if (flags & library_floor_categories) {
        std::vector<std::string> paths;
        for (int32_t c = 0; c < kFloorCategories; ++c) paths.push_back(floor_category_swatch(c));
        lists.floor_category_swatches = ui::decode_swatch_files(paths);
    }
    if (flags & library_import_floors) import_floor_packages(lists);
    if (flags & (library_floors | library_import_floors)) {
        lists.floors = listed_floors();
        std::vector<std::string> paths;
        for (const LibraryFloor& f : lists.floors) paths.push_back(existing_prepared_floor_swatch(f.id));
        lists.floor_swatches = ui::decode_swatch_files(paths);
    }
    if (flags & library_gobos) lists.gobos = read_gobo_library(image_decoders());
    if (flags & library_backdrops) lists.backdrops = read_backdrop_library(image_decoders());
    lists.load_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void read_gallery_list(GalleryList& list) {
    list.environments = environment_files();
    list.floors = listed_floors();
}

bool remove_users_floor(uint64_t key) { return is_user_floor(key) && delete_user_floor(key); }

bool open_users_floors_folder() { return open_user_floors_folder(); }

}  // namespace tarnwick::dopus
