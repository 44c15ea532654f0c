// The scripts card and the script notebook of a viewer window: the scripts
// folder (TARNWICK_SCRIPT_DIR, else "Scripts" in the export folder) listed
// on a detached job with the scripts opened from elsewhere (opened.txt)
// and the scripts that ship with the program (SCRIPT_INDEX); the card's
// presses (tiles run their script; New, Open, Edit, Run, section runs,
// Save, Save as, Close, the scene saved as a script, the notebook's script
// sent to Quillmor); the question before unsaved notebook text is replaced;
// the notebook's text kept as a file when the window closes; the write job
// and its report. UI thread only, but for the listing, write and keep jobs.
//
// Status texts: "Ran 1 line.", "Ran <n> lines.", "Saved <name>.", "Saved
// the scene as <name>.", "Could not write <name>.". The question: "SAVE
// YOUR SCRIPT FIRST?" with "Discard" and "Keep it".
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/script/scene_script.h"
#include "tarnwick/ui/swatch_pictures.h"
#include "viewer_window/state/script_card_state.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ScriptFileLanded;
struct ViewerState;

// The card's tiles start at this press id, at most 512 of them.
inline constexpr int32_t kScriptTileId = 0x4D000;
inline constexpr size_t kScriptTileLimit = 512;
// opened.txt is cut back to the newest 200 lines when it would reach 400.
inline constexpr size_t kOpenedScriptsLimit = 400;
inline constexpr size_t kOpenedScriptsKept = 200;

// The scripts folder, made when missing; empty when there is none.
std::wstring scripts_folder();
// "shipped:<name>" for a shipped script, else its path.
std::wstring script_key(const ScriptEntry& entry);
// "on_the_floor" is shown as "On the floor".
std::wstring shipped_script_name(std::string_view stem);
// The scripts the program carries, in index order.
std::vector<ScriptEntry> shipped_scripts();

// VWM_SCRIPTS_LISTED's record.
struct ScriptsListed {
    uint64_t generation = 0;
    std::wstring folder;
    std::vector<ScriptEntry> entries;
    // One a listed entry: its thumbnail, empty (0 x 0) when it has none.
    std::vector<tarnwick::ui::BgraImage> pictures;
};

// The listing job's body: the folder's ".twds" files by path, then the
// existing paths of opened.txt not listed yet, then the shipped scripts;
// with each entry the picture of its thumbnail file, when it has one.
ScriptsListed list_scripts(const std::wstring& folder, uint64_t generation);
// The listing runs on a detached job under a new generation of the
// window's scripts card; the landing fills the card and the panel's tiles.
void list_scripts_detached(ScriptCardState& scripts, HWND window);
void scripts_listed(DisplayPanel& panel, ScriptCardState& scripts, HWND window, LPARAM lparam);

// A press of the scripts card or the notebook; false when the id is not
// the card's (or names a tile beyond the listing).
bool scripts_card_press(ViewerState& state, HWND window, int32_t id);
// The panel's hook: the press handled, the card's status text after it.
std::u16string scripts_card_status_after(ViewerState& state, HWND window, int32_t id);

// A named run's note on the scripts card: "[n] Ran 1 line." (or "Ran <n>
// lines."), n counting every named run, or the first line of its error;
// an unnamed run that went well clears every note, one that failed shows
// nothing. The name is the card's key of the script. The notes are the
// window's display panel's, counted by its scripts card.
struct ScriptOutcome {
    bool ok = false;
    int32_t lines = 0;   // the lines a run that went well applied
    std::string error;   // why one that failed did not
};
void note_script_outcome(DisplayPanel& panel, ScriptCardState& scripts, HWND window, const std::wstring& name,
                         const ScriptOutcome& outcome);
// The same for a finished run, named by its card key.
void note_script_run(DisplayPanel& panel, ScriptCardState& scripts, HWND window, const ScriptRun& run, bool ok);
// A notebook section's outcome on its "##" line, under the section's title
// (nothing for an empty title): a finished run gives "[n] Ran 1 line." (or
// "Ran <n> lines.", n counting as the named runs do) or the first line of
// its failure; a run refused before it started gives the refusal's first
// line, unnumbered.
void note_section_run(DisplayPanel& panel, ScriptCardState& scripts, HWND window, const ScriptRun& run, bool ok);
void note_section_refused(DisplayPanel& panel, HWND window, const std::wstring& title, const std::string& answer);
// The names the last notebook run defined (which the next section run
// would take as defined) and the card's run notes are forgotten: the scene
// they spoke of was replaced, composed again or moved through the history.
void forget_script_results(DisplayPanel& panel, ScriptCardState& scripts);
// "[n] Ran 1 line." or "[n] Ran <lines> lines.".
std::string script_run_note(uint64_t counter, int32_t lines);

// What the thumbnails read of the window: a composition in flight, a pane
// render in flight, the pane's presented frames and whether the scripts
// card is open.
struct ThumbWindow {
    bool composing = false;
    bool rendering = false;
    uint64_t frames = 0;
    bool card_open = false;
};
ThumbWindow thumb_window_of(const ViewerState& state);

// A run as the card reports it: the lines it applied (as text) or the first
// line of its failure, whether it went well, and the card's key of the
// script (empty for an unnamed run).
struct CardRunReport {
    std::string text;
    bool ok = false;
    std::wstring key;
};
// A run's outcome on the card's status line when it has no name (a named
// one's is its note), and the thumbnail a named run's picture gives (asked
// of the window's scripts card): the picture of the first frame presented
// after the one `at` counts (after the next when a render is in flight).
void report_script_run_on_card(DisplayPanel& panel, ScriptCardState& scripts, HWND window, const CardRunReport& run,
                               const ThumbWindow& at);

// Tile thumbnails: a run reported on the card with a key asks for the pane's
// next picture (timer 17 fires after 600 ms to take the last one when no
// newer frame came). The picture is fitted into 256 x 256, encoded as PNG
// and written to script_thumb_path on a detached job; an open card lists
// again once it is there. Nothing is written without a scripts folder, and
// a failed write is silent.
inline constexpr UINT_PTR kScriptThumbTimer = 17;
// <folder>\.thumbs\<FNV-1a 64 of the UTF-8 key, 16 lower-case hex digits>.png;
// empty for an empty folder.
std::wstring script_thumb_path(const std::wstring& folder, const std::wstring& key);
// A presented pane frame: BGRA, rows top first.
struct ThumbPicture {
    std::span<const uint8_t> bgra;
    uint32_t width = 0;
    uint32_t height = 0;
};
// The window's last presented frame; 0 x 0 when it has none.
ThumbPicture shown_thumb_picture(const ViewerState& state);
// With every presented pane frame: takes the pending thumbnail when a frame
// has been presented since it was asked for and no composition is in
// flight; `last_frame` (the timer's call) takes the frame as it is.
// `scripts` is the window's scripts card, whose pending thumbnail is taken.
void write_pending_script_thumb(ScriptCardState& scripts, HWND window, const ThumbWindow& at,
                                const ThumbPicture& picture, bool last_frame = false);
// Timer 17: while no pane render is in flight, the pending thumbnail comes
// from the last presented frame (`shown`), or is dropped when the pane has
// none.
void script_thumb_tick(ScriptCardState& scripts, HWND window, const ThumbWindow& at, const ThumbPicture& shown);

// The notebook is open and its text differs from the text last opened or
// saved.
bool notebook_unsaved(const ViewerState& state);
// Asks before unsaved text is replaced; true when it asked (the caller
// stops; `then` runs on Discard). The question is the window's display
// panel's prompt and waits in its scripts card.
bool ask_before_replacing_notebook(DisplayPanel& panel, ScriptCardState& scripts, HWND window,
                                   std::function<void(ViewerState&, HWND)> then);
// The question's answer: Discard runs what waited, Keep it drops it.
void answer_notebook_question(ViewerState& state, HWND window, bool discard);
// Runs the notebook whole (-1) or the section whose "##" header is on the
// 0-based line `cell_line`.
void run_notebook(ViewerState& state, HWND window, int32_t cell_line);
// A script file opened into the notebook: the last script's section names,
// run notes and send status forgotten, its path (the state query's script
// path), name and saved text shown, the path noted among the opened scripts
// (not for an empty one), and the window repainted. The landing of a script
// file read tells the host its zoom and status afterwards. The records are
// the window's (s.display_panel, s.scripts, s.send.script_status,
// s.opened_script_path); `landed` gives the path and the text.
void script_file_opened(DisplayPanel& panel, ScriptCardState& scripts, std::wstring& send_status,
                        std::wstring& opened_script_path, HWND window, const ScriptFileLanded& landed);
// At window close: unsaved notebook text is kept as "Unsaved <date> <time>
// [n].twds" in the scripts folder.
void keep_unsaved_notebook(const ViewerState& state);
// The job's body, with the base name made by the window.
bool keep_unsaved_text(const std::wstring& folder, const std::wstring& base, const std::string& text);

// Adds `path` to the folder's opened.txt unless a line names it already.
bool note_opened_script(const std::wstring& folder, const std::wstring& path);
// Notes a script shown from outside the scripts folder, on a detached job.
void note_opened_script_detached(HWND window, const std::wstring& path);

// VWM_SCRIPT_WRITTEN's record.
struct ScriptWritten {
    std::wstring path;
    std::wstring wide_text;
    bool ok = false;
    bool scene = false;
};

// Writes a script file on a detached job: the scene's script when given,
// else the wide text when not empty, else the narrow text.
void write_script_detached(HWND window, const std::wstring& path, const std::string& text,
                           std::optional<script::SceneScript> scene, const std::wstring& wide_text);
// VWM_SCRIPT_WRITTEN, with or without a record: the notebook of the
// window's scripts card takes the saved path and the panel says so.
void script_written(DisplayPanel& panel, ScriptCardState& scripts, HWND window, LPARAM lparam);
// The save dialog, started in the notebook's folder or the listed one.
bool pick_script_path(const ViewerState& state, HWND window, const std::wstring& base, std::wstring& path);

}  // namespace tarnwick::dopus
