/*
 * Drives the scripts card and its notebook: a press is turned into a listing, a run, an edit or a
 * save, and the outcome is shown on the panel. Listing, writing and thumbnail encoding run
 * detached; listings and finished writes come back as records posted to the window, which
 * scripts_listed and script_written take and apply to ScriptCardState and DisplayPanel. Listings
 * carry a generation number, so a late one is told from the current one. Replacing a changed
 * notebook first goes through a question that holds the press and replays it on Discard. A
 * successful run of a named script leaves a pending key, which a later frame or timer tick turns
 * into that tile's thumbnail.
 */
#include "viewer_window/control/script_card.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/scripts_ids.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/node_refs.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/stores/recent_text.h"
#include "tarnwick/ui/embedded_resources.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/disk_file.h"
#include "tarnwick/viewer/file_chooser.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/help_resources.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/capture_values.h"
#include "tarnwick/viewer_records/lists/script_list.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/control/script_check.h"
#include "viewer_window/control/script_files.h"
#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/sending/quillmor_send.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/small_texts.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

// The cast has to name the type that list_scripts_detached posts under this message, since the
// pointer travels as a bare LPARAM. The same holds for free_written, which may also get 0 from the
// posts that carry no record; deleting null does nothing.
void free_listed(WPARAM, LPARAM lparam) { delete reinterpret_cast<ScriptsListed*>(lparam); }
void free_written(WPARAM, LPARAM lparam) { delete reinterpret_cast<ScriptWritten*>(lparam); }

// The freers are registered by initialising this constant, so no setup call is needed elsewhere.
// The value itself means nothing.
const bool g_script_card_freers_installed = [] {
    set_payload_freer(VWM_SCRIPTS_LISTED, &free_listed);
    set_payload_freer(VWM_SCRIPT_WRITTEN, &free_written);
    return true;
}();

std::wstring wide_of(const std::string& text) { return widen(text); }

// Writes to whichever of the two status labels exist, so callers need not know the panel's present
// layout. An empty text clears an older message.
void show_status(DisplayPanel& panel, HWND window, const std::u16string& text) {
    if (panel.rec.script_status) panel.rec.script_status->text = text;
    if (panel.rec.scripts_status) panel.rec.scripts_status->text = text;
    InvalidateRect(window, nullptr, FALSE);
}

void show_status(DisplayPanel& panel, HWND window, const std::string& text) {
    show_status(panel, window, utf8_to_utf16(text));
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string answer_text(const platform::ControlAnswer& a) { return std::string(a.body.begin(), a.body.end()); }

// A panel with no text area reads as an empty script, the same as an area with nothing in it.
std::wstring notebook_text(const DisplayPanel& panel) {
    const ui::TextArea* area = panel.rec.script_text;
    return area ? widen(utf16_to_utf8(area->shown_text())) : std::wstring();
}

std::u16string panel_text(const std::wstring& text) { return utf8_to_utf16(narrow(text)); }

// Puts a script into the notebook and opens it.
void fill_notebook(DisplayPanel& p, ScriptCardState& scripts, HWND window, const std::wstring& title,
                   const std::wstring& text) {
    // Callers set notebook_saved_text before coming here, because unsaved() compares the area with
    // it as soon as notebook_shown is true. Only the panel's side of the notebook is filled here.
    if (p.rec.script_text) p.rec.script_text->set_text(panel_text(text));
    p.refresh_script_undo();  // a new text has no history
    if (p.rec.notebook_title) p.rec.notebook_title->text = panel_text(title);
    p.notebook_open = true;
    scripts.notebook_shown = true;
    if (p.pane_width > 0) p.layout(p.pane_width, p.pane_height);
    show_status(p, window, std::u16string());
}

// The notebook's path and name are left as they are, so pick_script_path still starts in that
// script's folder after closing.
void close_notebook(DisplayPanel& p, ScriptCardState& scripts, HWND window) {
    scripts.notebook_saved_text.clear();
    forget_script_results(p, scripts);
    scripts.notebook_shown = false;
    p.notebook_open = false;
    if (p.pane_width > 0) p.layout(p.pane_width, p.pane_height);
    InvalidateRect(window, nullptr, FALSE);
}

// The pressed tile is remembered by key and not by index, as a new listing may move it or drop it.
// The pointer reaches into scripts.entries and is good only until that vector changes; null means
// nothing was pressed or the script is no longer listed.
const ScriptEntry* pressed_entry(const ViewerState& s) {
    if (s.scripts.pressed_key.empty()) return nullptr;
    for (const ScriptEntry& e : s.scripts.entries)
        if (script_key(e) == s.scripts.pressed_key) return &e;
    return nullptr;
}

// A shipped script's text checked, then run, its outcome on the card.
void run_card_script_text(ViewerState& s, HWND window, const std::string& text, const std::wstring& key) {
    // The key goes along as card_script, which is how the outcome finds its tile again.
    // check_script_detached returns an answer only when there is something to say at once; that
    // answer's first line becomes the status.
    auto parsed = std::make_unique<ScriptParsed>();
    parsed->text = text;
    parsed->card_report = true;
    parsed->card_script = key;
    if (const std::optional<platform::ControlAnswer> now = check_script_detached(s, window, std::move(parsed)))
        show_status(s.display_panel, window, first_line(answer_text(*now)));
    InvalidateRect(window, nullptr, FALSE);
}

// A press the notebook's question held back, made again on Discard.
std::function<void(ViewerState&, HWND)> press_again(int32_t id) {
    // Only the control's id is captured, so the replayed press reads the state as it is when the
    // question is answered, not as it was when it was asked.
    return [id](ViewerState& st, HWND w) { scripts_card_press(st, w, id); };
}

// The entry is copied, so the press does not lean on the list's storage while state changes. The
// key is stored before anything runs, since scripts_listed uses it to select the tile again. The
// caller has checked the index.
void press_tile(ViewerState& s, HWND window, size_t index) {
    const ScriptEntry entry = s.scripts.entries[index];
    s.scripts.pressed_key = script_key(entry);
    show_status(s.display_panel, window, std::u16string());
    if (s.display_panel.rec.scripts) s.display_panel.rec.scripts->select(int32_t(index));
    if (entry.shipped) run_card_script_text(s, window, entry.text, s.scripts.pressed_key);
    else read_script_file_detached(s, window, entry.path, true, 0, s.scripts.pressed_key);
}

// The notebook is open and shows text other than what was opened or saved.
bool unsaved(const DisplayPanel& panel, const ScriptCardState& scripts) {
    // The texts themselves are compared, with no changed flag: typing a letter and deleting it
    // again leaves nothing unsaved.
    return panel.notebook_open && scripts.notebook_shown && notebook_text(panel) != scripts.notebook_saved_text;
}

void press_new(DisplayPanel& panel, ScriptCardState& scripts, HWND window) {
    if (ask_before_replacing_notebook(panel, scripts, window, press_again(scripts_ids::kNew)))
        return;
    // With no path, press_save has to ask for one, so a new script cannot land on the file that
    // was open before. Taking the header line as the saved text makes the fresh notebook count as
    // unchanged.
    scripts.notebook_path.clear();
    scripts.notebook_name.clear();
    scripts.notebook_saved_text = widen(script::twd_header_line) + L"\n";
    fill_notebook(panel, scripts, window, L"", scripts.notebook_saved_text);
}

// A script on disk is read again from its file, so the notebook gets its present content and not
// something kept by the listing. A shipped script has no file: its text comes from the entry, and
// the cleared path makes Save ask where to put the copy, with the script's name as the suggestion.
void press_edit(ViewerState& s, HWND window) {
    const ScriptEntry* entry = pressed_entry(s);
    if (!entry) return;
    if (!entry->shipped) {
        read_script_file_detached(s, window, entry->path, false, 0, {});
        return;
    }
    if (ask_before_replacing_notebook(s.display_panel, s.scripts, window, press_again(scripts_ids::kEdit)))
        return;
    s.scripts.notebook_path.clear();
    s.scripts.notebook_name = entry->name;
    s.scripts.notebook_saved_text = wide_of(entry->text);
    fill_notebook(s.display_panel, s.scripts, window, entry->name, s.scripts.notebook_saved_text);
}

void press_close(DisplayPanel& panel, ScriptCardState& scripts, HWND window) {
    if (ask_before_replacing_notebook(panel, scripts, window, press_again(scripts_ids::kClose)))
        return;
    close_notebook(panel, scripts, window);
}

// Nothing in the notebook's state changes here. The new path, name and saved text are taken over
// by script_written once the write has succeeded, so a failed save leaves the notebook unsaved. A
// notebook named "walk.twds" suggests "walk"; one with no name suggests "script". A cancelled
// picker writes nothing.
void press_save(const ViewerState& s, HWND window, bool save_as) {
    std::wstring path = s.scripts.notebook_path;
    if (save_as || path.empty()) {
        std::wstring base = fs::path(s.scripts.notebook_name).stem().wstring();
        if (base.empty()) base = L"script";
        if (!pick_script_path(s, window, base, path)) return;
    }
    write_script_detached(window, path, {}, std::nullopt, notebook_text(s.display_panel));
}

// Where the scene is saved as a script: false unless a model is shown and a
// path was chosen. The objects get their ids once it is chosen.
bool pick_scene_script_path(const ViewerState& s, HWND window, std::wstring& path) {
    if (s.content_kind != ContentKind::model) return false;
    std::wstring base = fs::path(s.file_path).stem().wstring();
    if (base.empty()) base = L"scene";
    return pick_script_path(s, window, base, path);
}

void press_card(ViewerState& s, HWND window) {
    DisplayPanel& p = s.display_panel;
    p.toggle_popup(scripts_ids::kCard);
    if (p.open_card == scripts_ids::kCard) {
        list_scripts_detached(s.scripts, window);
        // Whether the notebook offers sending to the external app.
        request_quillmor_session(s.send, window);
    } else {
        // Raising the generation makes scripts_listed drop a listing that is still under way,
        // which would otherwise refill the closed card. pressed_key is kept, so the same tile is
        // selected when the card opens again.
        ++s.scripts.list_generation;
        s.scripts.entries.clear();
        p.set_scripts({});
        p.set_script_pictures(nullptr);
    }
    update_panel_timer(s, s.panel_timer_on, window);
    InvalidateRect(window, nullptr, FALSE);
}

// The lines of opened.txt, trailing carriage returns and spaces dropped,
// empty lines left out.
std::vector<std::string> opened_lines(const std::wstring& folder) {
    // Any outcome other than a complete read gives no lines, so a missing opened.txt is the same
    // as an empty one. The bytes "a.twds \r\n\r\nb.twds" give "a.twds" and "b.twds"; the last line
    // needs no newline. Leading spaces are kept.
    std::vector<std::string> lines;
    const DiskFileRead read = read_disk_file((fs::path(folder) / L"opened.txt").wstring().c_str(), 1024 * 1024);
    if (read.outcome != DiskFileRead::read) return lines;
    const std::string text(read.bytes.begin(), read.bytes.end());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// Only the direct parent counts, to match list_scripts, which does not look into subfolders. A
// script in Scripts\old is therefore outside and needs a line in opened.txt to get a tile.
bool outside_folder(const std::wstring& folder, const std::wstring& path) {
    return path_key(fs::path(path).parent_path().wstring()) != path_key(folder);
}

// The pane's render worker has a render in flight.
bool pane_render_busy(const ViewerState& s) { return s.pane_renderer && s.pane_renderer->busy(); }

}  // namespace

// Empty means there is no folder, and callers must then neither read nor write one. The
// environment variable wins when set, and its folder is made with all parents. Otherwise a Scripts
// folder is made, but only under an exports folder that already exists. Failing to create a folder
// is not reported: the path is returned all the same and later file calls fail on it.
std::wstring scripts_folder() {
    wchar_t value[272] = {};
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_SCRIPT_DIR", value, 260);
    std::error_code ignored;
    // The call returns the length without the terminator when the value fits, and the needed size
    // when it does not. So 259 characters still work, while 260 or more give no folder instead of
    // a cut path or the exports folder. Zero, for unset or empty, goes on to the exports folder.
    if (n >= 260) return {};
    if (n >= 1) {
        fs::create_directories(value, ignored);
        return value;
    }
    const std::wstring exports = default_export_folder();
    if (exports.empty() || !fs::is_directory(exports, ignored)) return {};
    const std::wstring folder = exports + L"\\Scripts";
    fs::create_directory(folder, ignored);
    return folder;
}

// This key ties a script to its selected tile, its run note and its thumbnail across listings, so
// changing its form orphans thumbnails already on disk. The prefix is needed because shipped
// entries have an empty path and would otherwise all share one key.
std::wstring script_key(const ScriptEntry& entry) { return entry.shipped ? L"shipped:" + entry.name : entry.path; }

std::wstring shipped_script_name(std::string_view stem) {
    const std::u16string name = display_name_of_stem(stem);
    // Copied unit by unit from char16_t to wchar_t. Both are 16 bits on Windows, so surrogate
    // pairs come through whole.
    return std::wstring(name.begin(), name.end());
}

std::vector<ScriptEntry> shipped_scripts() {
    std::vector<ScriptEntry> out;
    for (const IndexedResource& r : load_script_index()) {
        if (r.text.empty()) continue;
        ScriptEntry e;
        e.name = shipped_script_name(r.name);
        e.text.assign(r.text.begin(), r.text.end());
        e.shipped = true;
        out.push_back(std::move(e));
    }
    return out;
}

// Runs on a worker and touches no window state; everything it finds is in the returned record.
// Tiles come in a fixed order: the folder's files sorted, then scripts opened from elsewhere in
// the order of opened.txt, then the shipped ones. The limit cuts from the end, so shipped scripts
// are the first to go. An empty folder still lists the shipped ones, without pictures.
ScriptsListed list_scripts(const std::wstring& folder, uint64_t generation) {
    ScriptsListed listed;
    listed.generation = generation;
    listed.folder = folder;
    if (!folder.empty()) {
        std::vector<fs::path> paths;
        std::error_code error;
        // The error_code forms keep a folder that is missing or fails halfway from throwing. The
        // loop ends at the first error and keeps the paths found so far.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (is_script_path(it->path().filename().wstring())) paths.push_back(it->path());
        // Element by element, each by its UTF-16 units: capitals first.
        std::sort(paths.begin(), paths.end());
        // One tile per file, however the opened list spells its path.
        std::vector<std::wstring> listed_paths;
        for (const fs::path& p : paths)
            if (add_script_path(listed_paths, p.wstring()))
                listed.entries.push_back({p.stem().wstring(), p.wstring(), {}, false});
        for (const std::string& line : opened_lines(folder)) {
            const fs::path p(widen(line));
            std::error_code missing;
            // A file that is gone gets no tile, but its line stays in opened.txt, so a script on a
            // drive that is unplugged comes back with the drive.
            if (!fs::exists(p, missing)) continue;
            if (add_script_path(listed_paths, p.wstring()))
                listed.entries.push_back({p.stem().wstring(), p.wstring(), {}, false});
        }
    }
    for (ScriptEntry& e : shipped_scripts()) listed.entries.push_back(std::move(e));
    if (listed.entries.size() > kScriptTileLimit) listed.entries.resize(kScriptTileLimit);
    // Pictures run parallel to entries: picture i belongs to tile i, and a tile without a
    // thumbnail keeps an empty image. This must follow the cut to the limit.
    listed.pictures.resize(listed.entries.size());
    if (folder.empty()) return listed;
    // The tiles' pictures: the thumbnails that exist, decoded together.
    std::vector<std::string> paths;
    // Remembers which tile each decoded file belongs to. If only tiles 0 and 3 have thumbnails, at
    // is {0, 3} and decoded[1] goes to pictures[3].
    std::vector<size_t> at;
    for (size_t i = 0; i < listed.entries.size(); ++i) {
        const std::wstring thumb = script_thumb_path(folder, script_key(listed.entries[i]));
        std::error_code missing;
        if (!fs::is_regular_file(fs::path(thumb), missing)) continue;
        paths.push_back(narrow(thumb));
        at.push_back(i);
    }
    std::vector<ui::BgraImage> decoded = ui::decode_swatch_files(paths);
    for (size_t k = 0; k < at.size() && k < decoded.size(); ++k) listed.pictures[at[k]] = std::move(decoded[k]);
    return listed;
}

void list_scripts_detached(ScriptCardState& scripts, HWND window) {
    // The number is raised before the worker starts and travels with it, so of several overlapping
    // listings only the one asked for last is accepted, whatever order they finish in.
    const uint64_t generation = ++scripts.list_generation;
    run_detached([window, generation] {
        post_record(window, VWM_SCRIPTS_LISTED, std::make_unique<ScriptsListed>(list_scripts(scripts_folder(), generation)));
    });
}

void scripts_listed(DisplayPanel& panel, ScriptCardState& scripts, HWND window, LPARAM lparam) {
    // The record is taken before its generation is looked at, so a stale one is freed as well as
    // ignored. With list_generation at 7, a listing numbered 6 changes nothing.
    std::unique_ptr<ScriptsListed> listed = take_record<ScriptsListed>(VWM_SCRIPTS_LISTED, lparam);
    if (!listed || listed->generation != scripts.list_generation) return;
    scripts.entries = std::move(listed->entries);
    // Tile ids are kScriptTileId plus the index, and scripts_card_press accepts only
    // kScriptTileLimit of them, so a longer list would have tiles that cannot be pressed.
    if (scripts.entries.size() > kScriptTileLimit) scripts.entries.resize(kScriptTileLimit);
    std::vector<std::u16string> names;
    for (const ScriptEntry& e : scripts.entries) names.push_back(panel_text(e.name));
    panel.set_scripts(std::move(names));
    listed->pictures.resize(scripts.entries.size());
    auto pictures = std::make_shared<ui::SwatchPictures>();
    pictures->set(listed->pictures);
    panel.set_script_pictures(std::move(pictures));
    scripts.listed_folder = std::move(listed->folder);
    // The selection is set again by key, because files added or removed since the last listing
    // shift the indices.
    for (size_t i = 0; i < scripts.entries.size(); ++i)
        if (script_key(scripts.entries[i]) == scripts.pressed_key && panel.rec.scripts)
            panel.rec.scripts->select(int32_t(i));
    InvalidateRect(window, nullptr, FALSE);
}

// The result says whether the id belongs to this card, not whether anything happened: a cancelled
// picker still gives true. Tile ids map straight to entries, so kScriptTileId + 2 is the third
// script; an id past the end of the present list gives false.
bool scripts_card_press(ViewerState& s, HWND window, int32_t id) {
    if (id >= kScriptTileId && id < kScriptTileId + int32_t(kScriptTileLimit)) {
        const size_t index = size_t(id - kScriptTileId);
        if (index >= s.scripts.entries.size()) return false;
        press_tile(s, window, index);
        return true;
    }
    using namespace scripts_ids;
    switch (id) {
    case kCard: press_card(s, window); return true;
    case kNew: press_new(s.display_panel, s.scripts, window); return true;
    case kOpen: {
        std::wstring path;
        const ChooserFilter filter{L"Scripts", L"Scene script", L"*.twds"};
        if (choose_file_to_open(window, filter, path) == ChoiceResult::chosen && !path.empty())
            read_script_file_detached(s, window, path, false, 0, {});
        return true;
    }
    case kEdit: press_edit(s, window); return true;
    case kSaveScene: {
        std::wstring path;
        if (!pick_scene_script_path(s, window, path)) return true;
        // The ids must be in place before window_scene_script reads the objects. The scene is
        // built here and moved to the worker, which then needs nothing from the viewer state.
        give_script_ids(s.content_kind, s.objects, s.composition);
        write_script_detached(window, path, {}, window_scene_script(s), {});
        return true;
    }
    case kRun: run_notebook(s, window, -1); return true;
    case kSave: press_save(s, window, false); return true;
    case kSaveAs: press_save(s, window, true); return true;
    case kClose: press_close(s.display_panel, s.scripts, window); return true;
    case kDocked:
    case kFloating:
        s.display_panel.notebook_floating = id == kFloating;
        if (s.display_panel.pane_width > 0) s.display_panel.layout(s.display_panel.pane_width, s.display_panel.pane_height);
        mark_settings_dirty(s.settings_write_pending, window);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    case kNotebook:
        mark_settings_dirty(s.settings_write_pending, window);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    case kRunLine: run_notebook(s, window, s.display_panel.notebook_line); return true;
    case kUndo:
    case kRedo:
    case kCopy:
    case kPaste:
        if (s.display_panel.notebook_key(id)) InvalidateRect(window, nullptr, FALSE);
        return true;
    case kSendToQuillmor:
        start_quillmor_script_send(s.send, s.display_panel, s.content_kind, window,
                                   ScriptSend{s.scripts.notebook_name, s.scripts.notebook_path,
                                              panel_text(notebook_text(s.display_panel))});
        return true;
    default: return false;
    }
}

// Gives the status as it stands right after the press. What a worker reports later is not in it,
// so an empty text can mean that the work has only begun.
std::u16string scripts_card_status_after(ViewerState& s, HWND window, int32_t id) {
    scripts_card_press(s, window, id);
    const ui::Label* status = s.display_panel.rec.script_status ? s.display_panel.rec.script_status
                                                                : s.display_panel.rec.scripts_status;
    return status ? status->text : std::u16string();
}

void forget_script_results(DisplayPanel& panel, ScriptCardState& scripts) {
    scripts.section_names.clear();
    panel.clear_script_results();
    panel.script_marks.clear();
}

namespace {

// "Ran 1 line." or "Ran N lines.", N as the run reported it.
std::string ran_lines(const std::string& count) {
    return count == "1" ? std::string("Ran 1 line.") : "Ran " + count + " lines.";
}

}  // namespace

// Counter 4 and 12 lines give "[4] Ran 12 lines." The number makes a repeated run visible even
// when its line count is the same.
std::string script_run_note(uint64_t counter, int32_t lines) {
    return "[" + std::to_string(counter) + "] " + ran_lines(std::to_string(lines));
}

void note_script_outcome(DisplayPanel& panel, ScriptCardState& scripts, HWND window, const std::wstring& name,
                         const ScriptOutcome& outcome) {
    // A run without a name has no tile to mark: success clears the earlier results, while failure
    // leaves them. For a named script the marks are 2 for success and 3 for failure. The counter
    // also goes up on a failure, though its note shows only the error's first line. A null window
    // just skips the repaint.
    if (name.empty()) {
        if (outcome.ok) panel.clear_script_results();
    } else {
        const uint64_t n = ++scripts.run_counter;
        if (outcome.ok) panel.show_script_result(panel_text(name), 2, utf8_to_utf16(script_run_note(n, outcome.lines)));
        else panel.show_script_result(panel_text(name), 3, utf8_to_utf16(first_line(outcome.error)));
    }
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void note_script_run(DisplayPanel& panel, ScriptCardState& scripts, HWND window, const ScriptRun& run, bool ok) {
    note_script_outcome(panel, scripts, window, run.card_script, {ok, run.applied, run.failure});
}

namespace {

// The notebook marks a "##" line by its title, trimmed as the line's own
// text is; one outcome a title, the newest.
void set_section_outcome(DisplayPanel& panel, HWND window, const std::wstring& title, int32_t mark,
                         const std::string& text) {
    const std::u16string key = panel_text(title);
    ScriptLineEntry entry{mark, utf8_to_utf16(text)};
    auto& marks = panel.script_marks;
    const auto it = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.first == key; });
    if (it != marks.end()) it->second = std::move(entry);
    else marks.emplace_back(key, std::move(entry));
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

void note_section_run(DisplayPanel& panel, ScriptCardState& scripts, HWND window, const ScriptRun& run, bool ok) {
    if (run.log_label.empty()) return;
    // Sections share run_counter with the card's notes, so the numbers run on across both. Here a
    // failure does not use up a number.
    const std::string text = ok ? script_run_note(++scripts.run_counter, run.applied) : first_line(run.failure);
    set_section_outcome(panel, window, run.log_label, ok ? ui::TextArea::GreenMark : ui::TextArea::RedMark, text);
}

// For a section turned down before it ran: it gets the red mark and the answer's first line, and
// no run number. A run without a title has no line to mark.
void note_section_refused(DisplayPanel& panel, HWND window, const std::wstring& title, const std::string& answer) {
    if (title.empty()) return;
    set_section_outcome(panel, window, title, ui::TextArea::RedMark, first_line(answer));
}

// Gathers the few values the thumbnail steps compare, so those steps can do without the whole
// ViewerState. It is a snapshot and has to be taken anew for each call.
ThumbWindow thumb_window_of(const ViewerState& s) {
    ThumbWindow at;
    at.composing = composition_in_flight(s);
    at.rendering = pane_render_busy(s);
    at.frames = uint64_t(s.pane_frame.frame_count);
    at.card_open = s.display_panel.open_card == scripts_ids::kCard;
    return at;
}

// An empty picture, with zero width and height, stands for no shown frame; the thumbnail steps
// test for those zeros.
ThumbPicture shown_thumb_picture(const ViewerState& s) {
    if (!s.shown_frame || s.frame_width <= 0 || s.frame_height <= 0) return {};
    return {*s.shown_frame, uint32_t(s.frame_width), uint32_t(s.frame_height)};
}

// run.text has two meanings: the number of lines after a success, the message after a failure.
void report_script_run_on_card(DisplayPanel& panel, ScriptCardState& scripts, HWND window, const CardRunReport& run,
                               const ThumbWindow& at) {
    // A named script's outcome is its note; an unnamed run says it here.
    if (run.key.empty()) {
        if (!run.ok) show_status(panel, window, run.text);
        else show_status(panel, window, ran_lines(run.text));
    }
    if (!run.ok || run.key.empty()) return;
    // The tile's thumbnail waits for the picture of this run; a newer
    // outcome replaces the key.
    scripts.pending_thumb_script = run.key;
    // A render already in flight may have begun before the script changed the scene, so its frame
    // must not be used. With 10 frames done and one rendering, the mark is 11 and frame 12 is the
    // first accepted; with the renderer idle the mark is 10 and frame 11 will do. The timer covers
    // the case where no further frame comes.
    scripts.pending_thumb_frame = at.frames + (at.rendering ? 1 : 0);
    if (window) SetTimer(window, kScriptThumbTimer, 600, nullptr);
}

// The key holds characters a file name cannot have, such as colons and backslashes, so its digest
// names the file. One key gives one file, and a later run replaces the picture. An empty folder
// gives an empty path, which callers must check.
std::wstring script_thumb_path(const std::wstring& folder, const std::wstring& key) {
    if (folder.empty()) return {};
    return (fs::path(folder) / L".thumbs" / (widen(script::digest_text(narrow(key))) + L".png")).wstring();
}

// Returning early leaves the key pending, so a later call can still make the thumbnail. last_frame
// drops the frame count test, for when the timer has decided that the shown picture is the final
// one. The buffer test comes before the copy below, which reads width * height * 4 bytes:
// 8,294,400 for 1920 by 1080.
void write_pending_script_thumb(ScriptCardState& scripts, HWND window, const ThumbWindow& at,
                                const ThumbPicture& picture, bool last_frame) {
    const std::span<const uint8_t> bgra = picture.bgra;
    const uint32_t width = picture.width, height = picture.height;
    if (scripts.pending_thumb_script.empty() || width == 0 || height == 0 ||
        bgra.size() < size_t(width) * height * 4 || at.composing)
        return;
    if (!last_frame && at.frames <= scripts.pending_thumb_frame) return;
    if (window) KillTimer(window, kScriptThumbTimer);
    // Taking the key out here means one run gives one thumbnail; further frames find it empty and
    // return.
    const std::wstring key = std::exchange(scripts.pending_thumb_script, std::wstring());
    // The worker runs on after this call, so it gets its own copy of the pixels. The shared
    // pointer keeps copies of the lambda from copying them again.
    auto pixels = std::make_shared<const std::vector<uint8_t>>(bgra.begin(), bgra.begin() + ptrdiff_t(width) * height * 4);
    const bool card_open = at.card_open;
    // Without a worker the thumbnail is dropped.
    (void)run_detached([window, key, pixels, width, height, card_open] {
        const std::wstring path = script_thumb_path(scripts_folder(), key);
        if (path.empty()) return;
        const std::vector<uint8_t> square = fit_square_thumbnail(*pixels, width, height, 256);
        const std::vector<uint8_t> png = encode_png(square, 256, 256, png_alpha_straight);
        if (png.empty()) return;
        std::error_code ignored;
        fs::create_directories(fs::path(path).parent_path(), ignored);
        // Zero LPARAM tells script_written that no script was saved and only the list needs
        // refreshing.
        if (write_file_atomic(path, png, true) && card_open && window) PostMessageW(window, VWM_SCRIPT_WRITTEN, 0, 0);
    });
}

// While a render is in flight the timer is left running and looks again at its next tick. Once
// rendering has stopped the timer ends, and the shown picture is used whatever its frame count.
// With nothing shown, the pending key is given up.
void script_thumb_tick(ScriptCardState& scripts, HWND window, const ThumbWindow& at, const ThumbPicture& shown) {
    if (at.rendering) return;
    KillTimer(window, kScriptThumbTimer);
    if (scripts.pending_thumb_script.empty()) return;
    if (shown.width == 0 || shown.height == 0) {
        scripts.pending_thumb_script.clear();
        return;
    }
    write_pending_script_thumb(scripts, window, at, shown, true);
}

bool notebook_unsaved(const ViewerState& s) { return unsaved(s.display_panel, s.scripts); }

// True means the question is now up and the caller must stop; its press is kept in continuation.
// False means go ahead. The question_showing test is what lets a replayed press through, since the
// text is still unsaved when it runs.
bool ask_before_replacing_notebook(DisplayPanel& panel, ScriptCardState& scripts, HWND window,
                                   std::function<void(ViewerState&, HWND)> then) {
    if (scripts.question_showing || !unsaved(panel, scripts)) return false;
    scripts.continuation = std::move(then);
    scripts.question_showing = true;
    const std::wstring name = scripts.notebook_name.empty() ? L"Untitled" : scripts.notebook_name;
    panel.show_prompt(u"SAVE YOUR SCRIPT FIRST?", panel_text(name), u"Discard", u"Keep it");
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

void answer_notebook_question(ViewerState& s, HWND window, bool discard) {
    if (!s.scripts.question_showing) return;
    // The continuation is moved out and the member cleared before the replay, so a second answer
    // cannot run it again; a moved-from std::function is not sure to be empty. The flag drops only
    // after the replay, otherwise the same question would come up again. Keep it just forgets the
    // held press.
    std::function<void(ViewerState&, HWND)> then = std::move(s.scripts.continuation);
    s.scripts.continuation = nullptr;
    s.display_panel.dismiss_prompt();
    // The replayed press goes ahead: the question still counts as showing.
    if (discard && then) then(s, window);
    s.scripts.question_showing = false;
    InvalidateRect(window, nullptr, FALSE);
}

// Runs the text in the notebook, not the file, so unsaved edits take part. A negative cell_line
// runs the whole script: old results are cleared and the path names the outcome, which for an
// untitled script is empty and so lands in the status line. A single section instead takes along
// the names left by earlier sections and runs unnamed.
void run_notebook(ViewerState& s, HWND window, int32_t cell_line) {
    auto parsed = std::make_unique<ScriptParsed>();
    parsed->wide_text = notebook_text(s.display_panel);
    if (!s.scripts.notebook_path.empty()) parsed->script_folder = fs::path(s.scripts.notebook_path).parent_path().wstring();
    parsed->card_report = true;
    if (cell_line < 0) parsed->card_script = s.scripts.notebook_path;
    parsed->panel_log = true;
    parsed->cell_line = cell_line;
    if (cell_line < 0) forget_script_results(s.display_panel, s.scripts);
    else parsed->names = s.scripts.section_names;
    if (const std::optional<platform::ControlAnswer> now = check_script_detached(s, window, std::move(parsed)))
        show_status(s.display_panel, window, first_line(answer_text(*now)));
    InvalidateRect(window, nullptr, FALSE);
}

void script_file_opened(DisplayPanel& panel, ScriptCardState& scripts, std::wstring& send_status,
                        std::wstring& opened_script_path, HWND window, const ScriptFileLanded& landed) {
    const std::wstring& path = landed.path;
    const std::string& text = landed.text;
    // What the last script left (its sections' names, its run notes and
    // its send's status) belongs to that script.
    forget_script_results(panel, scripts);
    send_status.clear();
    opened_script_path = path;
    scripts.notebook_path = path;
    scripts.notebook_name = fs::path(path).filename().wstring();
    scripts.notebook_saved_text = wide_of(text);
    // The path is also the script_key of a script on disk, so its tile is selected at the next
    // listing.
    scripts.pressed_key = path;
    fill_notebook(panel, scripts, window, scripts.notebook_name, scripts.notebook_saved_text);
    if (!path.empty()) note_opened_script_detached(window, path);
    InvalidateRect(window, nullptr, FALSE);
}

// Tries "base.twds", then "base 2.twds", up to "base 99.twds". CREATE_NEW makes the test and the
// creation one step, so an existing file is never overwritten, even if another process creates it
// at that moment. Only a name already taken leads to the next number; any other error ends the
// attempt, as does a failed or short write.
bool keep_unsaved_text(const std::wstring& folder, const std::wstring& base, const std::string& text) {
    if (folder.empty()) return false;
    for (int n = 1; n <= 99; ++n) {
        const std::wstring name = (n == 1 ? base : base + L" " + std::to_wstring(n)) + L".twds";
        const std::wstring path = (fs::path(folder) / name).wstring();
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        DWORD written = 0;
        const bool ok = text.size() <= MAXDWORD &&
                        WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
        CloseHandle(file);
        return ok;
    }
    return false;
}

void keep_unsaved_notebook(const ViewerState& s) {
    if (!notebook_unsaved(s)) return;
    SYSTEMTIME t{};
    GetLocalTime(&t);
    wchar_t base[64];
    // The time is written without colons, which file names cannot hold: 7:05:03 becomes 070503.
    // With a four-digit year the name takes 25 characters of the 64.
    swprintf(base, 64, L"%ls %04u-%02u-%02u %02u%02u%02u", L"Unsaved", unsigned(t.wYear), unsigned(t.wMonth),
             unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
    // The text is read from the panel here and not in the worker, which may run when the panel has
    // already changed.
    const std::string text = narrow(notebook_text(s.display_panel));
    const std::wstring name = base;
    run_detached([name, text] { keep_unsaved_text(scripts_folder(), name, text); });
}

// True only when opened.txt was changed; a path already in it, compared through path_key, gives
// false just as a failed write does. The folder must not be empty. Short lists are appended to,
// longer ones are rewritten with just the newest lines.
bool note_opened_script(const std::wstring& folder, const std::wstring& path) {
    std::vector<std::string> lines = opened_lines(folder);
    const std::wstring key = path_key(path);
    for (const std::string& line : lines)
        if (path_key(widen(line)) == key) return false;
    const std::wstring file = (fs::path(folder) / L"opened.txt").wstring();
    const std::string added = narrow(path);
    if (lines.size() + 1 < kOpenedScriptsLimit) {
        // FILE_APPEND_DATA without general write access puts the line at the end of the file,
        // whatever its length has become since it was read.
        HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const std::string line = added + "\n";
        DWORD written = 0;
        const bool ok = WriteFile(h, line.data(), DWORD(line.size()), &written, nullptr) && written == line.size();
        CloseHandle(h);
        return ok;
    }
    lines.push_back(added);
    // At least kOpenedScriptsLimit lines are here, so kOpenedScriptsKept must not exceed that
    // limit, or the iterator would point before the start. If the limit were 10 and 6 were kept,
    // nine old lines plus this one would shrink to the last six, leaving room for more appends.
    lines.erase(lines.begin(), lines.end() - ptrdiff_t(kOpenedScriptsKept));
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return write_file_atomic(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true);
}

void note_opened_script_detached(HWND window, const std::wstring& path) {
    run_detached([window, path] {
        const std::wstring folder = scripts_folder();
        // Scripts inside the folder are found by the listing's own scan, so only those from
        // elsewhere are noted.
        if (folder.empty() || !outside_folder(folder, path)) return;
        if (note_opened_script(folder, path)) PostMessageW(window, VWM_SCRIPT_WRITTEN, 0, 0);
    });
}

void write_script_detached(HWND window, const std::wstring& path, const std::string& text,
                           std::optional<script::SceneScript> scene, const std::wstring& wide_text) {
    run_detached([window, path, text, scene = std::move(scene), wide_text] {
        auto result = std::make_unique<ScriptWritten>();
        result->path = path;
        result->wide_text = wide_text;
        result->scene = scene.has_value();
        // A scene goes first, then wide_text, then text. An empty wide_text falls back to text,
        // which press_save leaves empty, so an empty notebook writes an empty file.
        const std::string bytes = scene ? script::write_scene_script(*scene) : !wide_text.empty() ? narrow(wide_text) : text;
        result->ok = write_file_atomic(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), true);
        const std::wstring folder = result->ok ? scripts_folder() : std::wstring();
        // The path is noted before the record is posted, so the listing that script_written starts
        // already finds it in opened.txt.
        if (!folder.empty() && outside_folder(folder, path)) note_opened_script(folder, path);
        post_record(window, VWM_SCRIPT_WRITTEN, std::move(result));
    });
}

void script_written(DisplayPanel& panel, ScriptCardState& scripts, HWND window, LPARAM lparam) {
    // Zero LPARAM comes from the thumbnail and opened-list workers: there is no result to show,
    // only a list to refresh.
    std::unique_ptr<ScriptWritten> result = lparam ? take_record<ScriptWritten>(VWM_SCRIPT_WRITTEN, lparam) : nullptr;
    if (result) {
        const std::wstring name = fs::path(result->path).filename().wstring();
        if (result->ok && !result->scene) {
            // The text that was written is taken over, not the text now in the notebook, so
            // anything typed during the write still counts as unsaved. A saved scene leaves the
            // notebook alone.
            scripts.notebook_saved_text = result->wide_text;
            scripts.notebook_path = result->path;
            scripts.notebook_name = name;
            if (panel.rec.notebook_title) panel.rec.notebook_title->text = panel_text(name);
        }
        const std::string shown = narrow(name);
        show_status(panel, window,
                    !result->ok      ? "Could not write " + shown + "."
                    : result->scene ? "Saved the scene as " + shown + "."
                                    : "Saved " + shown + ".");
    }
    if (panel.open_card == scripts_ids::kCard) list_scripts_detached(scripts, window);
    InvalidateRect(window, nullptr, FALSE);
}

bool pick_script_path(const ViewerState& s, HWND window, const std::wstring& base, std::wstring& path) {
    // Starts in the open script's folder, else in the folder of the last accepted listing, which
    // is empty before the first one; then the bare name is suggested. True guarantees a non-empty
    // path, so callers can write to it without a further check.
    const std::wstring start = !s.scripts.notebook_path.empty() ? fs::path(s.scripts.notebook_path).parent_path().wstring()
                                                                : s.scripts.listed_folder;
    const std::wstring suggested = start.empty() ? base : (fs::path(start) / base).wstring();
    const ChooserFilter filter{L"Scripts", L"Scene script", L"*.twds"};
    return choose_file_to_save(window, filter, suggested, L".twds", path) == ChoiceResult::chosen && !path.empty();
}

}  // namespace tarnwick::dopus
