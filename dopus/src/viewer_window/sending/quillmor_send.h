// Sending the shown model (its scene's files, a still) or the scripts
// card's script to the external app. The window asks for the app's session
// and starts each send on a detached job; the jobs post their answers back
// (VWM_SEND_SESSION, VWM_SEND_DONE). One send at a time: while one is on
// its way both send actions do nothing.
//
// The app's executable path from the session answer is only kept and
// handed to the send component, never started here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/script/scene_script.h"
#include "viewer_window/state/content_kind.h"
#include "viewer_window/state/quillmor_link.h"
#include "viewer_window/state/quillmor_send_state.h"

namespace tarnwick::dopus {

struct CompositionRecords;
struct ViewerState;
class DisplayPanel;

// The model files a scene send carries: the open file when the scene has no
// objects, then every object's path in object order, each path once.
std::vector<std::wstring> scene_send_models(const std::wstring& open_path, std::span<const SceneObjectSource> objects);

// Whether a frame of `bytes` bytes covers width x height x 4 (in 64 bits).
bool frame_fits(uint64_t bytes, uint32_t width, uint32_t height);

// Asks on a detached job whether the app runs (the sends list is read with
// the first ask of the window).
void request_quillmor_session(SendState& send, HWND window);
// The shown scene as the script writers see it (the window's
// window_scene_script, control/window_scene_script.h); its objects have
// their ids (give_script_ids) before it is asked.
using SceneScriptOf = script::SceneScript (*)(const ViewerState& state);
// Sends the shown model's scene with the chosen parts (the models, the
// scene written as a script by `scene_script`, asked only when the script
// is chosen, the pane's last frame as a PNG); nothing without a model,
// while a send is on its way, or before a session named the app.
void start_quillmor_send(ViewerState& state, HWND window, SceneScriptOf scene_script);
// The scripts card's script as it is sent: the `name` and `path` the card
// keeps for it (either may be empty) and its text.
struct ScriptSend {
    std::wstring name;
    std::wstring path;
    std::u16string text;
};
// Sends the scripts card's script; nothing while a send is on its way or
// for an empty script. Its status goes to the notebook's status line.
// `send` and `panel` are the window's send state and display panel, `kind`
// what the window shows.
void start_quillmor_script_send(SendState& send, DisplayPanel& panel, ContentKind kind, HWND window,
                                const ScriptSend& script);

// The send card from the send state: shown while the app runs and a model
// is shown, the three choices, busy while a send is on its way, and the
// scene send's status line, on the window's display panel; `kind` is what
// the window shows.
void refresh_send_card(const SendState& send, ContentKind kind, DisplayPanel& panel);
// The choices remembered for the shown file (`file_path`) become the card's
// (all three undecided when none are), and the card is refreshed.
void remembered_send_choices(SendState& send, DisplayPanel& panel, ContentKind kind, const std::wstring& file_path);
// The send card's "Send" (even id) or "Leave" (odd id) of row (id - 840) / 2,
// 840 .. 845: the choice is taken, the status line cleared, the card
// refreshed. False for another id.
bool choose_send_part(SendState& send, DisplayPanel& panel, ContentKind kind, uint32_t id);

// The window's handlers of the two records (lParam as posted).
LRESULT on_send_session(ViewerState* state, HWND window, LPARAM lparam);
LRESULT on_send_done(ViewerState* state, HWND window, LPARAM lparam);

}  // namespace tarnwick::dopus
