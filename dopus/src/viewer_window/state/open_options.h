// What a viewer window keeps of opening files: readiness, the open parked
// until then, and the current file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/stores/bookmark_text.h"
#include "tarnwick/viewer_records/composition/composition_records.h"

namespace tarnwick::dopus {

// The flags of OpenOptions::options (viewer_records/composition), by index:
// keep the previous picture's channel mapping; save the state of the file
// being left; note the file in the recent list once shown; report the zoom
// to the host once shown; shown transiently (the demo scene: no per-file
// records); decode without the remembered per-file extras. The default
// options are the host load message's: save, remember, report.
enum OpenFlag : int {
    Open_Keep_Mapping = 0,
    Open_Save_Leaving = 1,
    Open_Remember_Recent = 2,
    Open_Report_Zoom = 3,
    Open_Transient = 4,
    Open_Bare = 5,
};

// What the opening road keeps in the window, besides the decode slot and
// the open in flight (ViewerState::decode_slot, ::pending_open).
struct OpenRecords {
    // False until the viewer settings were read (VWM_SETTINGS_SEED).
    bool ready = false;
    std::optional<ParkedOpen> parked;
    // The shown content is not a file of the user's: it was opened
    // transient (the demo scene), or the pane shows the demo scene's notice
    // card. Read it through shows_users_file.
    bool transient_file = false;
    // The current file: its name (after the last '\' or '/'), extension key
    // and size (0 until a decode reports it).
    std::wstring file_name;
    std::string file_extension_key;
    uint64_t file_bytes = 0;
    // The shown model's content key (empty when none could be made).
    std::wstring content_key;
    // The printer list reached the print card (VWM_PRINTERS).
    bool printers_arrived = false;
    // The file carries the internet zone mark.
    bool downloaded = false;
    // Whether the last open reached the pane.
    bool last_open_ok = false;
    // The channel mapping chosen in the image panel, handed to the image
    // decoders as their option text.
    std::string channel_mapping;
    // The probed picture size of the last picture (0 when none).
    int32_t probed_width = 0, probed_height = 0;
    // Raised every time a new picture is installed.
    uint64_t picture_revision = 0;
    // The camera bookmarks of the shown model (defaults for anything else).
    BookmarkSlots camera_bookmarks{};
};

// Whether the shown content is a file of the user's; the demo scene keeps
// no per-file records (setup, arrangement, recent list, start mode).
inline bool shows_users_file(const OpenRecords& opening) { return !opening.transient_file; }

}  // namespace tarnwick::dopus
