// Asking before a newly chosen file replaces a scene that holds work, and
// the recent list's presses that may ask: the file waits in the window's
// confirmation (PanelConfirm::open_path) until the prompt's OK opens it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

class DisplayPanel;
struct PanelConfirm;
struct ViewerState;

// The scene counts as kept for the recent list when an autosave of it was
// written and nothing changed since.
bool scene_kept_for_recent(const ViewerState& state);

// What the prompt asks of the window's scene: replace_scene_body of its
// object count and whether it was kept.
std::u16string replace_scene_question(const ViewerState& state);
// The file waits in `confirm` to replace the scene (a newer wait replaces
// it; a waiting removal or action is dropped) and `panel` asks "REPLACE THIS
// SCENE?" with `question` (replace_scene_question); both are the window's.
void ask_replace_scene(PanelConfirm& confirm, DisplayPanel& panel, HWND window, std::u16string_view question,
                       std::wstring path, bool from_recent);

// The prompt's OK for a waiting file: the open popup closes and the file
// opens over the scene (a scene file is read on its job); repaints erasing.
// Nothing for an empty path.
void open_waiting_file(ViewerState& state, HWND window, const std::wstring& path);

// A press on row `row` of the recent card. A file that is gone reads the
// list again; a picture opens as the environment it names or as a file; a
// model or scene asks first while the scene holds work, else opens. False
// when the row is beyond the list.
bool press_recent_entry(ViewerState& state, HWND window, int32_t row);

// An entry of the environment or recent lists: a path the environment
// gallery holds selects that environment; any other text closes the open
// popup and opens as a file over the scene. Repaints erasing.
void open_list_entry(ViewerState& state, HWND window, const std::wstring& name_or_path);

}  // namespace tarnwick::dopus
