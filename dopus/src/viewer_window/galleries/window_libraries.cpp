/*
 * Reads the environment, floor, gobo and backdrop libraries on detached threads and lays the
 * results into the window's state and its panel. A request takes a serial, its job fills a heap
 * record, and the record is posted back to the window, where a landing function takes ownership
 * and adopts it. Removals travel the same way and, when they succeed, end in a new read of the
 * library concerned. Importing the open file and preparing the user's HDRIs share one other job,
 * which a timer watches until it is done.
 */
#include "viewer_window/galleries/window_libraries.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_memory.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/lists/gallery_captions.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/probe_pictures.h"
#include "viewer_window/state/item_families.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/view_members.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timers/viewer_timers.h"

namespace tarnwick::dopus {

namespace {

// A posted record travels as a bare pointer in LPARAM, so the freer for its message has to delete
// it as the type that was posted. The static initialiser runs once even with concurrent callers.
// The three functions here that start a posting job call this first.
void register_once() {
    static const bool once = [] {
        set_payload_freer(VWM_LIBRARIES, [](WPARAM, LPARAM p) { delete reinterpret_cast<LibraryLists*>(p); });
        set_payload_freer(VWM_GALLERY_LISTED, [](WPARAM, LPARAM p) { delete reinterpret_cast<GalleryList*>(p); });
        set_payload_freer(VWM_LIBRARY_REMOVED, [](WPARAM, LPARAM p) { delete reinterpret_cast<LibraryRemoval*>(p); });
        return true;
    }();
    (void)once;
}

float elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Gives the place of a single category bit in LibraryState::adopted, which holds the serial of the
// last list taken for that category. Backdrops take the default slot, 4.
size_t category_slot(uint32_t bit) {
    switch (bit) {
    case library_environments: return 0;
    case library_floor_categories: return 1;
    case library_floors: return 2;
    case library_gobos: return 3;
    default: return 4;
    }
}

// Environment n (1-based) of the list is a map of the user's own folder.
bool removable_environment(const LibraryState& libraries, int32_t index) {
    const std::vector<std::string>& list = libraries.environments;
    // Index 0 means no environment is chosen, so it is refused here along with negative numbers
    // and numbers past the end.
    if (index < 1 || size_t(index) > list.size()) return false;
    return in_user_environments_dir(list[size_t(index - 1)]);
}

std::vector<std::u16string> environment_display_names(const std::vector<std::string>& choices) {
    std::vector<std::u16string> names;
    names.reserve(choices.size());
    for (const std::string& name : choices) names.push_back(utf8_to_utf16(name));
    return names;
}

void adopt_environments(ViewerState& s, HWND window, LibraryLists& lists) {
    LibraryState& lib = s.libraries;
    // The path is copied before the list is replaced, because the number alone would then mean
    // another map. With map b at 2 in {a, b} and a new list {b}, the lookup by path below gives 1.
    const std::string current = lib.environment_index >= 1 && size_t(lib.environment_index) <= lib.environments.size()
                                    ? lib.environments[size_t(lib.environment_index - 1)]
                                    : std::string();
    const int32_t index_before = lib.environment_index;
    // This also rebuilds environment_choices, from which the display names for the panel are made
    // further down, so it has to come first.
    set_environment_list(s.libraries, s.probes.facts, s.environment_choices, std::move(lists.environments));
    // A fresh set of pictures: the tiles of the old list may still borrow
    // the old ones until the panel lets them go.
    auto swatches = std::make_shared<ui::SwatchPictures>();
    swatches->set(lists.environment_swatches);
    lib.environment_swatches = swatches;
    s.display_panel.set_environment_gallery(environment_display_names(s.environment_choices), swatches);
    TW_INFO("gallery: {} swatches for {} environments", swatches->filled, lib.environments.size());
    // A choice made before the first list (the settings' environment) is a
    // place in it; later ones follow their map by name.
    if (index_before >= 1 && current.empty()) {
        // The old list had no entry for this number, so there is no path to look for and the
        // number itself is kept if it fits: 3 stays 3 in a list of five maps and becomes 0 in a
        // list of two.
        if (size_t(index_before) > lib.environments.size()) lib.environment_index = 0;
    } else if (index_before >= 1) {
        lib.environment_index = environment_index_by_name(s, current);
    }
    // The id, the panel's selection and the removable mark are derived from the index, so this
    // waits until the index is settled.
    sync_environment_choice(s.libraries, s.environment_choices, s.display_panel, s.environment_id);
    // Numbers are compared, not paths, so a map that only moved, say from 2 to 1, is reported as
    // well.
    if (index_before >= 1 && lib.environment_index != index_before && window) {
        // The map in use is gone: the pane shows no environment now.
        on_panel_edit(s, window);
        send_host_status(s, window);
    }
}

// Rebuilds floor_ids and floor_names side by side, so one index serves both, and hands the panel
// its own shared records. The choice is followed by id, not by position, so a reordered list keeps
// it.
void adopt_floors(LibraryState& lib, DisplayPanel& panel, LibraryLists& lists) {
    lib.floor_ids.clear();
    lib.floor_names.clear();
    std::vector<std::shared_ptr<const UserFloor>> panel_floors;
    std::shared_ptr<const UserFloor> current;
    for (const LibraryFloor& f : lists.floors) {
        lib.floor_ids.push_back(f.id);
        lib.floor_names.push_back(utf8_to_utf16(f.name));
        panel_floors.push_back(std::make_shared<const UserFloor>(UserFloor{lib.floor_names.back(), f.id}));
        if (f.id == lib.current_floor) current = panel_floors.back();
    }
    lib.floor_swatches = ui::SwatchPictures{};
    lib.floor_swatches.set(lists.floor_swatches);
    // The chosen floor is not in the new list: its id is cleared, and select_floor below receives
    // null and drops the selection too.
    if (!current) lib.current_floor = 0;
    panel.set_user_floors(std::move(panel_floors));
    panel.select_floor(current);
    // A read without an import leaves the note empty, and the note already on the card then stays.
    if (!lists.import_note.empty()) panel.set_floor_note(utf8_to_utf16(lists.import_note));
}

}  // namespace

// Numbers the request and reads on a detached thread. The job captures only the handle, the flags
// and the serial, never the LibraryState, so it does not depend on how long the window's state
// lives.
void request_libraries(LibraryState& lib, HWND window, uint32_t flags) {
    if (!window || flags == 0) return;
    register_once();
    const uint64_t serial = ++lib.serial;
    // Counted before the thread starts and taken back if none could be started; otherwise
    // libraries_landed lowers it. The serial is not taken back, as a gap does no harm where only
    // the order of serials is compared.
    ++lib.outstanding;
    const bool started = run_detached([window, flags, serial] {
        auto lists = std::make_unique<LibraryLists>();
        read_libraries(*lists, flags);
        lists->serial = serial;
        post_record(window, VWM_LIBRARIES, std::move(lists));
    });
    if (started) return;
    --lib.outstanding;
    TW_WARN("libraries: no thread to read them; the cards show no pictures");
}

// A call made before the window exists leaves requested_once unset, so a later call can still ask
// for the libraries.
void request_libraries_once(ViewerState& s) {
    if (s.libraries.requested_once || !s.hwnd) return;
    s.libraries.requested_once = true;
    request_libraries(s.libraries, s.hwnd, library_all);
}
void request_floors(LibraryState& libraries, HWND window) { request_libraries(libraries, window, library_floors); }
void request_gobos(LibraryState& libraries, HWND window) { request_libraries(libraries, window, library_gobos); }
// Requests are numbered from 1, so 0 in the slot means that no requested list has been adopted
// yet. A list that arrived empty counts as listed.
bool gobos_listed(const ViewerState& s) { return s.libraries.adopted[category_slot(library_gobos)] != 0; }
bool backdrops_listed(const ViewerState& s) { return s.libraries.adopted[category_slot(library_backdrops)] != 0; }
void request_backdrops(LibraryState& libraries, HWND window) {
    request_libraries(libraries, window, library_backdrops);
}
// The floors need not be asked for separately: read_libraries lists them after an import, and
// adopt_libraries treats the import flag as the floors flag too.
void request_library_rescan(LibraryState& libraries, HWND window) {
    request_libraries(libraries, window, library_import_floors);
}

// Replaces the list of gobo pictures and carries the choice over by name. Names and previews are
// built in list order, so a picture's number means the same entry in the list, the gallery and the
// swatches.
void adopt_gobos(ViewerState& s, HWND window, std::vector<GoboEntry> gobos) {
    LibraryState& lib = s.libraries;
    DisplayPanel& panel = s.display_panel;
    // The picture chosen from the list held so far, by name: a list read
    // again (a picture added or removed) moves the others' numbers.
    const ThreePointLights& rig = panel.lighting.rig;
    // A picture number counts only while the rig's gobo kind is 1. For another kind this is 0, no
    // name is looked up, and the rig is left as it is.
    const uint32_t chosen = rig.gobo_kind == 1 ? rig.gobo_picture : 0;
    std::string chosen_name =
        chosen >= 1 && chosen <= lib.gobos.size() ? lib.gobos[chosen - 1].name : std::string();
    // Before the first list the picture's number is the settings' one: their
    // name says which picture it is.
    if (chosen >= 1 && lib.gobos.empty() && chosen == s.settings.lights.gobo_picture)
        chosen_name = s.settings.gobo_image_name;
    // The old entries end here; chosen_name is a copy and stays valid.
    lib.gobos = std::move(gobos);
    std::vector<GoboPicture> pictures;
    pictures.reserve(lib.gobos.size());
    for (const GoboEntry& g : lib.gobos) {
        const std::u16string name = utf8_to_utf16(g.name);
        pictures.push_back(GoboPicture{name, gobo_caption(name, utf8_to_utf16(g.error), g.seam_ratio), g.own});
    }
    std::vector<ui::BgraImage> previews;
    previews.reserve(lib.gobos.size());
    for (const GoboEntry& g : lib.gobos)
        previews.push_back(ui::BgraImage{int32_t(g.preview_width), int32_t(g.preview_height), g.preview});
    lib.gobo_swatches = std::make_shared<ui::SwatchPictures>();
    lib.gobo_swatches->set(previews);
    panel.set_gobo_gallery(std::move(pictures), lib.gobo_swatches);
    // The notice is emptied as it is shown, so the next list does not bring it up again.
    if (!lib.pending_notice.empty()) panel.set_gobo_note(std::exchange(lib.pending_notice, {}));
    // Finds the first entry with the chosen name and counts from 1. If the choice was 3 and the
    // picture before it was removed, now becomes 2; if the picture itself is gone, now stays 0 and
    // the choice is cleared. An unchanged number causes no edit.
    if (!chosen_name.empty()) {
        uint32_t now = 0;
        for (size_t i = 0; i < lib.gobos.size() && now == 0; ++i)
            if (lib.gobos[i].name == chosen_name) now = uint32_t(i + 1);
        if (now != chosen) {
            panel.choose_gobo_picture(now);
            on_panel_edit(s, window);
        }
    }
    TW_INFO("gobos: {} masks", lib.gobos.size());
}

// Names and pictures are filled in the same order, so entry n of one belongs to entry n of the
// other.
void adopt_backdrops(LibraryState& lib, DisplayPanel& panel, SceneState& setup, std::vector<BackdropEntry> backdrops) {
    lib.backdrops = std::move(backdrops);
    std::vector<std::u16string> names;
    std::vector<ui::BgraImage> pictures;
    names.reserve(lib.backdrops.size());
    pictures.reserve(lib.backdrops.size());
    for (const BackdropEntry& b : lib.backdrops) {
        names.push_back(utf8_to_utf16(b.name));
        pictures.push_back(ui::BgraImage{int32_t(b.width), int32_t(b.height), b.pixels});
    }
    lib.backdrop_swatches = std::make_shared<ui::SwatchPictures>();
    lib.backdrop_swatches->set(pictures);
    // The card lets go of a chosen picture the list no longer holds; the
    // window's setup follows it, or the pane would ask for that picture.
    const int32_t chosen = panel.look.backdrop.image;
    // This call may change the panel's chosen image, which is why its number was read beforehand.
    // The setup is adopted again only if the number differs afterwards.
    panel.set_backdrop_list(names, lib.backdrop_swatches);
    if (panel.look.backdrop.image != chosen) adopt_panel_setup(panel, setup);
    TW_INFO("backdrops: {} pictures", lib.backdrops.size());
}

// Takes each category on its own merits, since jobs can finish out of order. If request 4 asked
// for everything and request 5 for gobos only, and 5 lands first, then 4 still delivers its other
// categories while its older gobos are dropped.
void adopt_libraries(ViewerState& s, HWND window, std::unique_ptr<LibraryLists> lists) {
    if (!lists) return;
    const auto start = std::chrono::steady_clock::now();
    LibraryState& lib = s.libraries;
    uint32_t flags = lists->flags;
    // Set before the loop, so that floors coming from an import are also checked against the
    // serial in the floors slot.
    if (flags & library_import_floors) flags |= library_floors;
    for (uint32_t bit = 1; bit <= library_backdrops; bit <<= 1) {
        if (!(flags & bit)) continue;
        uint64_t& adopted = lib.adopted[category_slot(bit)];
        if (lists->serial < adopted)
            flags &= ~bit;  // a newer answer for this category is already in
        else
            adopted = lists->serial;
    }
    if (flags & library_environments) adopt_environments(s, window, *lists);
    if (flags & library_floor_categories) {
        lib.floor_category_swatches = ui::SwatchPictures{};
        lib.floor_category_swatches.set(lists->floor_category_swatches);
        TW_INFO("floors: {} swatches for {} materials", lib.floor_category_swatches.filled, kFloorCategories);
    }
    if (flags & library_floors) adopt_floors(s.libraries, s.display_panel, *lists);
    if (flags & library_gobos) adopt_gobos(s, window, std::move(lists->gobos));
    if (flags & library_backdrops)
        adopt_backdrops(s.libraries, s.display_panel, s.scene_state, std::move(lists->backdrops));
    lists->flags = flags;
    lib.adopt_ms = elapsed_ms(start);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

// Takes the record out of the message and owns it from here on. The count goes down even if
// adopt_libraries finds the whole answer outdated, because it counts jobs, not adopted lists; it
// is kept from falling below zero.
void libraries_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<LibraryLists> lists = take_record<LibraryLists>(VWM_LIBRARIES, lparam);
    if (!lists) return;
    LibraryState& lib = s.libraries;
    lib.outstanding = std::max(0, lib.outstanding - 1);
    lib.load_ms = lists->load_ms;
    adopt_libraries(s, window, std::move(lists));
}

// Lists paths and names only, without decoding swatches. gallery_listed is raised when a list
// lands, not here, so calls made before then each start a job.
void list_gallery_detached(const ViewerState& s, HWND window) {
    if (s.libraries.gallery_listed || !window) return;
    register_once();
    const bool started = run_detached([window] {
        auto list = std::make_unique<GalleryList>();
        read_gallery_list(*list);
        post_record(window, VWM_GALLERY_LISTED, std::move(list));
    });
    if (!started) TW_WARN("gallery: no thread to list the gallery");
}

void adopt_gallery_list(LibraryState& lib, ShownFileFacts& facts, std::vector<std::string>& choices,
                        DisplayPanel& panel, std::string& environment_id, std::unique_ptr<GalleryList> list) {
    if (!list) return;
    lib.gallery_listed = true;
    // A serial above 0 means that a library request has been made, even one for gobos alone, and
    // the environments are then left to request_libraries. The short list fills this gap only for
    // a window that has asked for nothing.
    if (lib.environments.empty() && lib.serial == 0) {
        set_environment_list(lib, facts, choices, std::move(list->environments));
        panel.set_environment_gallery(environment_display_names(choices), lib.environment_swatches);
        if (lib.environment_index >= 1) sync_environment_choice(lib, choices, panel, environment_id);
    }
    // Floors already held are kept. The panel is not told of these; the ids and names serve
    // lookups such as the one in remove_chosen_floor.
    if (lib.floor_ids.empty()) {
        for (const LibraryFloor& f : list->floors) {
            lib.floor_ids.push_back(f.id);
            lib.floor_names.push_back(utf8_to_utf16(f.name));
        }
    }
}

void gallery_list_landed(ViewerState& s, LPARAM lparam) {
    adopt_gallery_list(s.libraries, s.probes.facts, s.environment_choices, s.display_panel, s.environment_id,
                       take_record<GalleryList>(VWM_GALLERY_LISTED, lparam));
    // The control session that listed the gallery checks a picture gobo's
    // and a backdrop picture's number against the user's pictures; they are
    // read after the gallery, whose environments a window takes only while
    // it has asked for no library.
    const uint32_t unlisted = (gobos_listed(s) ? 0u : uint32_t(library_gobos)) |
                              (backdrops_listed(s) ? 0u : uint32_t(library_backdrops));
    // Asks only for what is lacking: with the gobos in and the backdrops not, only
    // library_backdrops is requested. With both in, the mask is 0 and no job starts.
    if (unlisted) request_libraries(s.libraries, s.hwnd, unlisted);
}

void import_open_file_to_gallery(const std::wstring& file_path, LibraryState& libraries, image::ImagePanel& panel,
                                 HWND window) {
    EnvLibraryJob& job = libraries.environment_job;
    // Import and preparation share this one job. A state that is set means that one of them is
    // running or its outcome has not been taken yet, and a second start is ignored.
    if (job.state || file_path.empty()) return;
    // Only a file that would become a new map of the gallery is taken in:
    // another kind of file, or one whose name the gallery already has, is
    // answered on the card, and nothing is written.
    if (const std::u16string refusal = gallery_import_refusal(file_path); !refusal.empty()) {
        panel.set_probe_note(refusal);
        return;
    }
    if (!job.start_import(image_decoders(), narrow(file_path))) {
        panel.set_probe_note(u"A thread could not be started for it");
        return;
    }
    panel.set_hdri_busy(true);
    panel.set_probe_note(u"Taking it into your gallery...");
    // The end is found by polling: watch_environment_job stops this timer, clears the busy mark
    // and replaces the note.
    if (window) SetTimer(window, kGalleryImportTimer, 40, nullptr);
    TW_INFO("environments: importing the open file into the gallery");
}

// Does nothing, and shows nothing, while the job is taken or no file is waiting. The number
// waiting serves as the total on the card until the job's own counters are read.
void prepare_user_hdris(LibraryState& libraries, DisplayPanel& panel, HWND window) {
    EnvLibraryJob& job = libraries.environment_job;
    if (job.state) return;
    const uint32_t waiting = count_environment_work();
    if (waiting == 0) return;
    if (!job.start(image_decoders())) {
        panel.set_environment_note(u"Your HDRIs could not be prepared.");
        return;
    }
    panel.set_environment_progress(true, 0, waiting);
    panel.set_environment_note(u"Preparing your HDRIs...");
    if (window) SetTimer(window, kGalleryImportTimer, 40, nullptr);
    TW_INFO("environments: preparing {} of the user's files", waiting);
}

void watch_environment_job(ViewerState& s, HWND window) {
    LibraryState& libraries = s.libraries;
    DisplayPanel& panel = s.display_panel;
    image::ImagePanel& image_panel = s.image_panel;
    ShownFileFacts& facts = s.probes.facts;
    EnvLibraryJob& job = libraries.environment_job;
    if (job.state && !job.state->done.load()) {
        // Only a preparation has its progress shown; an import keeps its note on the card until it
        // ends.
        if (!job.importing) {
            const int32_t done = job.state->progress_done.load(), total = job.state->progress_total.load();
            // A negative count is raised to 0 before the cast, which would otherwise turn -1 into
            // 18446744073709551615.
            panel.set_environment_progress(true, uint64_t(std::max(done, 0)), uint64_t(std::max(total, 0)));
            InvalidateRect(window, nullptr, FALSE);
        }
        return;
    }
    // Stopped before the state is looked at, so a tick that finds no job ends the timer as well.
    KillTimer(window, kGalleryImportTimer);
    if (!job.state) return;
    // Noted before take(), so that the branch below does not depend on what take() leaves in the
    // job.
    const bool imported = job.importing;
    const EnvOutcome outcome = job.take();
    if (imported) {
        image_panel.set_hdri_busy(false);
        const bool taken = outcome.refused == 0;
        // The card's note said "Taking it into your gallery..." until now: a
        // job that gave no message replaces it too.
        image_panel.set_probe_note(outcome.note.empty() ? std::u16string(u"Added - the renderer can name it now")
                                                        : utf8_to_utf16(outcome.note));
        image_panel.set_hdri_state(taken, true, u"");
        // The gallery holds the map now: the probes may name it.
        refresh_file_facts(facts, s.file_path, true);
    } else {
        // "Preparing your HDRIs..." gives way to the first failure, or to
        // nothing when every map was prepared.
        panel.set_environment_progress(false, 0, 0);
        panel.set_environment_note(utf8_to_utf16(outcome.note));
    }
    // Asked for after a failure too, since a run with one failed file may still have prepared
    // others. The number and name of the chosen map are settled when that list is adopted.
    request_libraries(libraries, s.hwnd, library_environments);
    InvalidateRect(window, nullptr, FALSE);
}

// Replaces the paths and rebuilds the names, so that choices[i] names environments[i]. The chosen
// index is not adjusted here; a caller that replaces a list in use has to do that, as
// adopt_environments does.
void set_environment_list(LibraryState& libraries, ShownFileFacts& facts, std::vector<std::string>& choices,
                          std::vector<std::string> paths) {
    libraries.environments = std::move(paths);
    // The gallery may have gained or lost the shown map.
    facts.read = false;
    choices.clear();
    choices.reserve(libraries.environments.size());
    for (const std::string& p : libraries.environments) choices.push_back(environment_name_from_path(p));
}

// Derives the panel's selection, the removable mark and the id from the index, which counts from
// 1. Index 2 gives choices[1]; 0 or a number past the end gives an empty id. A negative index
// leaves the panel's selection alone.
void sync_environment_choice(const LibraryState& libraries, const std::vector<std::string>& choices,
                             DisplayPanel& panel, std::string& environment_id) {
    const int32_t n = libraries.environment_index;
    if (n >= 0) panel.select_environment(n);
    panel.set_hdri_removable(removable_environment(libraries, n));
    environment_id = n >= 1 && size_t(n) <= choices.size() ? choices[size_t(n - 1)] : std::string();
}

// A negative number becomes 0, no environment. The index and the id are brought into line before
// the edit and the host status go out, as those calls are given the whole state.
bool choose_environment(ViewerState& s, HWND window, int32_t n) {
    s.libraries.environment_index = std::max(n, 0);
    sync_environment_choice(s.libraries, s.environment_choices, s.display_panel, s.environment_id);
    on_panel_edit(s, window);
    send_host_status(s, window);
    mark_settings_dirty(s.settings_write_pending, window);
    return true;
}

// Compares with same_path_key, not as plain text, and returns the number of the first match
// counted from 1, or 0 when the path is empty or not listed.
int32_t environment_index_by_name(const ViewerState& s, const std::string& path) {
    if (path.empty()) return 0;
    const std::vector<std::string>& list = s.libraries.environments;
    for (size_t i = 0; i < list.size(); ++i)
        if (same_path_key(list[i], path)) return int32_t(i + 1);
    return 0;
}

// The environment tiles and the floor categories are item families 0x1A and
// 0x15 of the window's ids.
static_assert(family_base(0x1A) == kEnvironmentControlBase && family_base(0x15) == kFloorControlBase);

int32_t environment_from_control(uint32_t id) { return family_item_index(0x1A, id, 4096); }

int32_t floor_material_from_control(uint32_t id) { return family_item_index(0x15, id, uint32_t(kFloorCategories)); }

bool environment_is_removable(const ViewerState& s, int32_t index) { return removable_environment(s.libraries, index); }

namespace {

// The removal on a detached job; without a thread it has failed at once.
bool start_removal(ViewerState& s, HWND window, uint32_t library, std::function<bool()> remove) {
    // One removal runs at a time. A second press meanwhile is answered as taken, but its removal
    // is dropped, not queued.
    if (s.libraries.removal_running) return true;
    register_once();
    s.libraries.removal_running = true;
    // The callable is moved into the job and runs on its thread, so callers must capture copies,
    // not references into the window's state.
    const bool started = run_detached([window, library, remove = std::move(remove)] {
        auto removal = std::make_unique<LibraryRemoval>();
        removal->library = library;
        removal->removed = remove();
        post_record(window, VWM_LIBRARY_REMOVED, std::move(removal));
    });
    if (!started) {
        TW_WARN("libraries: no thread to remove the file; nothing was removed");
        // No record will arrive in this case, so the failure is handled directly; this also clears
        // removal_running.
        removal_done(s, window, LibraryRemoval{library, false});
    }
    return true;
}

}  // namespace

bool remove_chosen_environment(ViewerState& s, HWND window) {
    const LibraryState& lib = s.libraries;
    if (!environment_is_removable(s, lib.environment_index)) return false;
    // Copied because the list may be replaced while the job is running. The check above has
    // already made sure that the index is within the list.
    const std::string path = lib.environments[size_t(lib.environment_index - 1)];
    return start_removal(s, window, library_environments, [path] { return remove_user_environment(path); });
}

bool remove_chosen_gobo(ViewerState& s, HWND window) {
    const uint32_t n = s.display_panel.lighting.rig.gobo_picture;
    const std::vector<GoboEntry>& gobos = s.libraries.gobos;
    // Only the user's own pictures can be removed; the range test comes first because the number
    // counts from 1 and indexes the list as n - 1.
    if (n < 1 || n > gobos.size() || !gobos[n - 1].own) return false;
    GoboEntry entry = gobos[n - 1];
    // The job gets its own copy of the entry, without the preview's pixels, so that they are not
    // copied along into the callable.
    entry.preview.clear();
    return start_removal(s, window, library_gobos, [entry] { return remove_user_gobo(entry); });
}

// The floor held by the panel goes before the id in the library state. Key 0 means no floor, and a
// key that is not in the current list is refused before a job is started.
bool remove_chosen_floor(ViewerState& s, HWND window) {
    const std::shared_ptr<const UserFloor>& current = s.display_panel.floor.current;
    const uint64_t key = current ? current->hash : s.libraries.current_floor;
    const std::vector<uint64_t>& ids = s.libraries.floor_ids;
    if (key == 0 || std::find(ids.begin(), ids.end(), key) == ids.end()) return false;
    return start_removal(s, window, library_floors, [key] { return remove_users_floor(key); });
}

// Ends a removal, whether its record landed or no thread could be started. After a failure the
// choice stays as it was; after a success the library is read again.
void removal_done(ViewerState& s, HWND window, const LibraryRemoval& removal) {
    LibraryState& lib = s.libraries;
    DisplayPanel& panel = s.display_panel;
    lib.removal_running = false;
    switch (removal.library) {
    case library_environments:
        if (!removal.removed) {
            panel.set_environment_note(u"That HDRI could not be removed.");
            break;
        }
        panel.set_environment_note(u"");
        // The index is left alone here: when the new list is adopted, the removed path is no
        // longer found and the index becomes 0.
        request_libraries(s.libraries, s.hwnd, library_environments);
        break;
    case library_gobos:
        if (!removal.removed) {
            TW_WARN("libraries: the gobo picture could not be removed");
            break;
        }
        // Cleared before the new list arrives, so adopt_gobos finds no chosen picture to look up
        // by name.
        panel.choose_gobo_picture(0);
        request_gobos(s.libraries, s.hwnd);
        on_panel_edit(s, window);
        break;
    case library_floors:
        if (!removal.removed) {
            panel.set_floor_note(u"That floor could not be removed.");
            break;
        }
        // The id and the panel's floor are both cleared, because remove_chosen_floor falls back on
        // the id when the panel holds none.
        lib.current_floor = 0;
        panel.select_floor(nullptr);
        panel.floor.current = nullptr;
        panel.set_floor_note(u"");
        request_floors(s.libraries, s.hwnd);
        on_panel_edit(s, window);
        break;
    default: break;
    }
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void library_removal_landed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<LibraryRemoval> removal = take_record<LibraryRemoval>(VWM_LIBRARY_REMOVED, lparam);
    if (removal) removal_done(s, window, *removal);
}

}  // namespace tarnwick::dopus
