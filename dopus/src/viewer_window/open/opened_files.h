// What the window does around a file that has just opened: the recent list
// and its picture, the host's title, and the size hint handed to model
// loading.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

class DisplayPanel;
struct FileRecords;
struct PaneFrameRecords;
struct ViewerState;

// The process-wide switch under which opened files are not recorded.
void set_no_history(bool on);
bool no_history();

// A file that has just opened: a model, or an ".hdr", ".pic" or ".exr"
// picture, goes to the top of the recent list ("recent.ini"); the file
// wants a history picture unless one exists (for a picture, also unless
// its swatch exists). A whole picture gets it at once, fitted into
// 256 x 256; a model gets its first presented frame (the decode's own, or
// the pane's next). The recent list's pictures that no entry names any
// more are deleted and the recent card lists afresh. Nothing for an empty
// path, another file or while no_history is set. It writes the window's
// pane frame records, panel and file records.
void note_opened_file(ViewerState& s, const std::wstring& path);

// Hands the host the title of the file shown now in `window`, `path`
// (empty while none is), and whether it is the demo model: a host with
// frames of its own names it in the frame that holds the window.
void hand_title_to_host(HWND window, const std::wstring& path, bool demo);

// What the pane and the panel say while saving has nowhere to go.
extern const char* const kAgentMissingNotice;

// After a file opened, under a host that writes no files of its own: with no
// export agent running, the pane's and the panel's notices become
// kAgentMissingNotice (the panel shows it); with the agent running, either
// notice that still says so is cleared and other notices stay. Nothing
// under a host that writes its own files.
// `pane_message`, `panel_notice` and `panel` are the window's (s.pane_message,
// s.panel_notice, s.display_panel).
void refresh_agent_notice(std::string& pane_message, std::string& panel_notice, DisplayPanel& panel, HWND window);

// The hint handed to model loading: a power-of-two texture side
// (request_capacity of the larger side, at most 2048) and the view's
// width and height. The view is the pane; a window not laid out yet
// (either side 0) takes the size of the monitor nearest to it.
struct LoadSizeHint {
    uint32_t side = 256;
    uint32_t width = 0;
    uint32_t height = 0;
};
LoadSizeHint load_size_hint(HWND window);

}  // namespace tarnwick::dopus
