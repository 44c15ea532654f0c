// Settings changes within one process: a change is seen by every reader at
// once as a pending change, before it reaches the disk; saves run one at a
// time under a process-wide lock and write only what the change changed,
// merged into viewer.ini as it is on disk; the last settings read, saved or
// changed stay in a published copy the UI thread takes without touching the
// disk. The table of pending changes and the published copy are lock-free.
//
// The logic is portable; the file it reads and writes is reached through a
// ViewerIniStore (on Windows the user store's viewer.ini, natively none, and
// in tests whatever the test puts in).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tarnwick/stores/viewer_ini_text.h"
#include "tarnwick/stores/viewer_settings.h"

namespace tarnwick::dopus {

struct PendingSettingsChange;

// What the settings changes need of the file.
struct ViewerIniStore {
    // "<roaming store root>\viewer.ini"; empty when the root is unknown.
    std::function<std::wstring()> path;
    // Both copies combined, with the later of their effective stamps.
    std::function<ViewerIniText()> load;
    // One read-transform-write of the store: the text is asked for each
    // root tried (roaming, then LocalLow when that refused), and an empty
    // text writes nothing there. True when a root accepted the write.
    std::function<bool(const std::function<std::string()>& text_for_root)> write;
    // Ticks (100 ns) since 1970-01-01 UTC.
    std::function<int64_t()> now_ticks;
};
// Puts a store in place of the platform's; one with an empty member puts the
// platform's back. Not to be called while settings functions run.
void set_viewer_ini_store(ViewerIniStore store);

// The store's path of viewer.ini.
std::wstring viewer_ini_path();

// The file's settings with every pending change of the same file replayed,
// published. Never fails (failure gives the defaults). Reads files.
ViewerSettings read_viewer_settings();
// Merges the change from `before` to `after` into viewer.ini with a stamp
// later than both copies' stamps; true when a root accepted it. Publishes
// what was written with the pending changes replayed. Takes no lock.
bool save_viewer_settings(const ViewerSettings& after, const ViewerSettings& before);
// The same under the process-wide save lock.
bool save_viewer_settings_serialised(const ViewerSettings& after, const ViewerSettings& before);

// Records a pending change; null when 64 are open or memory ran out (carry
// it like any handle). End each handle exactly once; ending null does
// nothing.
PendingSettingsChange* begin_settings_change(const ViewerSettings& after, const ViewerSettings& before);
void end_settings_change(PendingSettingsChange* change, bool saved);

// Replaces the published copy, unless a publication made from a later state
// is already there.
void publish_viewer_settings(const ViewerSettings& settings);
// Copies the published settings when they were published for the current
// viewer_ini_path; false (and `out` untouched) otherwise.
bool peek_viewer_settings(ViewerSettings& out);
// Refreshes the published copy in a detached job, then posts `message`
// (wParam 0, lParam 0) to `window` (an HWND) when it is not null. A
// window-less ask while one is under way does nothing.
void ask_viewer_settings(void* window, unsigned message);
// Applies `change` to the published settings at once and saves it in a
// detached job; when the save fails, the published copy returns to what the
// file holds. Nothing happens when `change` throws here.
void post_viewer_settings_change(std::function<void(ViewerSettings&)> change);

// For tests: the pending changes in the table now.
size_t open_settings_changes();

}  // namespace tarnwick::dopus
