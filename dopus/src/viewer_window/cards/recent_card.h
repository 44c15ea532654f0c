// The recent card's rows: the files opened lately, with the scenes autosave
// kept put in front, each with its picture (a picture's cached swatch, or
// the history picture the recent store keeps for the path).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tarnwick/viewer/recent_files.h"
#include "viewer_window/state/file_records.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct FileRecords;
struct ViewerState;

// What the rows need to know of the disk; stand-ins in tests.
struct RecentCardLookups {
    std::function<bool(const std::wstring&)> exists;
    // The swatch picture of a picture file, empty for none.
    std::function<std::wstring(const std::wstring&)> swatch;
    // The history picture the recent store holds for the path, empty for
    // none.
    std::function<std::wstring(const std::wstring&)> history_picture;
};

// The autosaves (newest first, as list_autosaves gives them) lead in their
// own order, named by their file name without folder and extension; then
// the recent list as it stands.
std::vector<RecentCardItem> recent_card_items(const std::vector<RecentEntry>& recent,
                                              const std::vector<std::wstring>& autosaves,
                                              const RecentCardLookups& lookups);

// Reads the recent list and the autosave folder and rebuilds the window's
// rows (files.recent_card); logs "recent: {} entries, {}
// pictures".
void refresh_recent_card(FileRecords& files, DisplayPanel& panel);

// Lets go of the rows and their pictures; logs "recent: released, {} kB
// resident in {} shared" (what the pictures of every gallery still hold).
void release_recent_card(FileRecords& files, DisplayPanel& panel);

// "Recently opened": the card opens or closes. Opened, it shows the list as
// it is now, its find field empty; closed, the rows and their pictures are
// let go. True when the card opened or closed.
bool press_recent_card(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
