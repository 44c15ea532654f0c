// The window side of the picture libraries: the environment gallery with
// its swatches, the floor categories' and the user's floors' swatches, the
// gobos and the backdrops are read on detached jobs (the libraries
// themselves are services/), come back as one `LibraryLists` record with
// VWM_LIBRARIES and are adopted on the UI thread, a category at a time: a
// result older than the newest one adopted for its category is dropped.
// Control callers that need names without pictures ask for the gallery
// listing (VWM_GALLERY_LISTED).
//
// The user's own maps are prepared for the gallery (an .exr converted, a
// preview written) on the window's environment job, which timer 5 watches
// whether it prepares the folder or takes the shown picture in.
//
// Log lines: WARN "libraries: no thread to read them; the cards show no
// pictures", WARN "control: no thread to list the gallery"; INFO "gallery:
// {} swatches for {} environments", "floors: {} swatches for {} materials",
// "environments: importing the open file into the gallery", "environments:
// preparing {} of the user's files".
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
#include "viewer_window/state/library_state.h"

namespace tarnwick::dopus {

struct ShownFileFacts;
struct ViewerState;
class DisplayPanel;
namespace image {
class ImagePanel;
}
struct SceneState;

// The worker's read, in this order: environments and their swatches (1),
// the floor categories' swatches (2), the floor-package import (32), the
// floors and their swatches (4 or 32), the gobos (8), the backdrops (16),
// then the time it took.
// (library_read.cpp: it runs on the job and touches no window.)
void read_libraries(LibraryLists& lists, uint32_t flags);
// The environments and the user's floors, without pictures.
void read_gallery_list(GalleryList& list);
// The user's floor `key` (its prepared files and its source) to the Recycle
// Bin; false for a key that is not one of the user's floors.
bool remove_users_floor(uint64_t key);
// The user's floors folder (made when missing) shown by the shell; false
// when there is none or the shell refused it.
bool open_users_floors_folder();

// A detached read of `flags` for the window's libraries, answered to
// `window` (nothing without a window handle or with 0).
void request_libraries(LibraryState& libraries, HWND window, uint32_t flags);
// Once per window: everything but the import (the display panel's first
// showing asks for it).
void request_libraries_once(ViewerState& state);
void request_floors(LibraryState& libraries, HWND window);
void request_gobos(LibraryState& libraries, HWND window);
// True once a list of the user's gobo pictures has come in (it may be
// empty); before that their number is not known.
bool gobos_listed(const ViewerState& state);
// True once the backdrop gallery was listed (its pictures may be none).
bool backdrops_listed(const ViewerState& state);
void request_backdrops(LibraryState& libraries, HWND window);
void request_library_rescan(LibraryState& libraries, HWND window);

// A gobo list into the window and the gobo card: each tile with its grey
// preview and captioned with its note or its seam warning, the chosen picture kept by its name (none
// when it is gone), "gobos: N masks" logged.
void adopt_gobos(ViewerState& state, HWND window, std::vector<GoboEntry> gobos);

// A backdrop list into the window and the backdrop card, each tile with its
// picture; a chosen picture past the new list's end is let go by the
// window's setup as by the card; "backdrops: N pictures" logged. The
// records are the window's.
void adopt_backdrops(LibraryState& libraries, DisplayPanel& panel, SceneState& setup,
                     std::vector<BackdropEntry> backdrops);

// VWM_LIBRARIES: the current categories of the record into the window and
// the panel; the record is freed.
void adopt_libraries(ViewerState& state, HWND window, std::unique_ptr<LibraryLists> lists);
void libraries_landed(ViewerState& state, HWND window, LPARAM lparam);

// Once per window: a detached listing of the environments and floors.
void list_gallery_detached(const ViewerState& state, HWND window);
// VWM_GALLERY_LISTED: names the window has no better source for yet; then,
// when the window has none yet, the list of the user's gobo pictures is
// asked for. The written records are the window's (`environment_choices`
// and `environment_id` among them).
void adopt_gallery_list(LibraryState& libraries, ShownFileFacts& facts, std::vector<std::string>& choices,
                        DisplayPanel& panel, std::string& environment_id, std::unique_ptr<GalleryList> list);
void gallery_list_landed(ViewerState& state, LPARAM lparam);

// Image action 3020 ("Use this HDRI"): the shown picture taken into the
// user's environments folder on the environment job; `file_path` is the
// shown file's, the image panel is the window's, and shows how it goes.
void import_open_file_to_gallery(const std::wstring& file_path, LibraryState& libraries, image::ImagePanel& panel,
                                 HWND window);
// The "Environment" card opened: when the environment job is idle and the
// user's folder holds maps to prepare, the job starts on them, the card
// shows its progress (0 of n) and "Preparing your HDRIs...", and timer 5
// watches it; a job that cannot start leaves "Your HDRIs could not be
// prepared.". Nothing happens while the job runs or when nothing waits.
// The records are the window's.
void prepare_user_hdris(LibraryState& libraries, DisplayPanel& panel, HWND window);
// Timer 5 (40 ms while the environment job runs): the folder pass's
// progress on the environment card; a finished job's outcome on the card it
// was started from (an import's on the HDRI card, a pass's note on the
// environment card), the gallery read again, the timer stopped.
void watch_environment_job(ViewerState& state, HWND window);

// The environment list (UTF-8 paths in gallery order) into the window, with
// its display names as the offered choices (the window's
// `environment_choices`); the shown file's facts are to be read again.
void set_environment_list(LibraryState& libraries, ShownFileFacts& facts, std::vector<std::string>& choices,
                          std::vector<std::string> paths);
// The panel shows the window's environment choice (1-based, 0 none; a
// choice never made leaves the panel alone) and offers "Remove this HDRI"
// only while that map is the user's own, and `environment_id` holds its
// display name (empty for none or an index past the list). The records
// are the window's (its libraries, `environment_choices` and
// `environment_id`).
void sync_environment_choice(const LibraryState& libraries, const std::vector<std::string>& choices,
                             DisplayPanel& panel, std::string& environment_id);
// Environment tile 0x1B000 + n pressed (or a control line chose it): n
// becomes the window's choice, the pane follows, the host hears the status
// and the settings are written. True.
bool choose_environment(ViewerState& state, HWND window, int32_t n);

// 1-based index of the environment whose path equals `path` (case and
// separators aside); 0 when none or for an empty path.
int32_t environment_index_by_name(const ViewerState& state, const std::string& path);
// id - 0x1B000 below 4096, else -1.
int32_t environment_from_control(uint32_t id);
// id - 0x16000 below 13, else -1.
int32_t floor_material_from_control(uint32_t id);
// Environment i (1-based) exists and lies in the user's own folder.
bool environment_is_removable(const ViewerState& state, int32_t index);

// 62 "Remove this HDRI", 336 "Remove this gobo image", 376 "Remove this
// floor": the chosen environment, gobo picture or floor, when it is the
// user's own, goes to the Recycle Bin on a detached job (the shell's file
// operation is kept off the window's thread) that answers with
// VWM_LIBRARY_REMOVED. False when nothing removable is chosen; a press
// while a removal runs is taken and does nothing. Without a thread the
// removal counts as failed.
bool remove_chosen_environment(ViewerState& state, HWND window);
bool remove_chosen_gobo(ViewerState& state, HWND window);
bool remove_chosen_floor(ViewerState& state, HWND window);
// VWM_LIBRARY_REMOVED. An HDRI removed: the environment card's note is
// cleared and the environments are read again; not removed: "That HDRI
// could not be removed.". A gobo removed: no gobo is chosen and the gobos
// are read again. A floor removed: no floor is chosen, its note cleared and
// the floors read again; not removed: "That floor could not be removed.".
void library_removal_landed(ViewerState& state, HWND window, LPARAM lparam);
void removal_done(ViewerState& state, HWND window, const LibraryRemoval& removal);

}  // namespace tarnwick::dopus
