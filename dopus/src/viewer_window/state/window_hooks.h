// The handlers the window procedure routes to that live in other units of
// the viewer window (the pane's painting and frame pacing, the pointer, the
// keys, the host's messages, the panel's look and actions), and the calls
// lower folders make into the folders above them (the opening road's
// captures stopped and motions made again; the rig's composing again and
// outliner rows; the cards' reopening of a file; the gizmo's square and
// paint for the pane); the opening road's handlers are declared by its own
// units (open/open_messages.h). Each is defined by the folder that owns
// what it does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/scene_state/scene_lines.h"
#include "tarnwick/viewer_records/composition/composition_records.h"
#include "viewer_window/state/content_kind.h"

namespace tarnwick {
struct MotionEntry;
struct Scene;
}

namespace tarnwick::platform {
class ControlCall;
}

namespace tarnwick::gpu_ui {
class Presenter;
}

namespace tarnwick::ui {
class Canvas;
}

namespace tarnwick::dopus {

struct CharacterState;
class DisplayPanel;
struct MotionBox;
struct MotionMaking;
struct PaneFrameState;
struct SceneState;
struct ViewerState;

// --- painting, frames and timers (the pane painter) ---
// WM_PAINT is paint_pane (paint/pane_paint.h).

// The window timers (WM_TIMER's id in `id`); true when the id was one of the
// window's.
bool run_viewer_timer(ViewerState& state, HWND window, UINT_PTR id);
// A size change: sets the resizing flag and starts the 150 ms settle timer.
void start_resize_timer(PaneFrameState& frame, HWND window);
// VWM_FRAME_TICK; false when the window does not take it.
bool on_frame_tick(ViewerState& state, HWND window);
// VWM_PANE_FRAME: a model frame arrived.
void on_pane_frame(ViewerState& state, HWND window);
// VWM_PRESENTER: the GPU device was lost; the window paints on the CPU.
void on_presenter_lost(gpu_ui::Presenter& presenter, PaneFrameState& frame, HWND window);

// --- the window's other handlers ---

// After a message that may end an edit: captures a history step.
void commit_history_step(ViewerState& state);
// The display panel's pending repaint rectangle, taken (and cleared); false
// when there is none.
bool take_panel_repaint_rect(HostedPanel hosted, DisplayPanel& panel, RECT& rect);
// The panel's timers as the panel now stands (a card opened or closed, a
// list read or let go): timer 2 runs while a hover bubble waits to show.
void update_panel_timer(const ViewerState& state, bool& panel_timer_on, HWND window);
// The pane and its panels are redrawn: the panels' dirty rectangle, or the
// whole client over a shown model or picture.
void invalidate_view(ViewerState& s, HWND window);
// A press moves the control hub to this window.
void take_hub_on_press(const ViewerState& state, HWND window);
// The registered export gate message; answered for other programs.
LRESULT answer_export_gate(HWND window, WPARAM wparam);
// Pointer, wheel, capture, leave and drop messages; false when not taken.
bool on_pointer_message(ViewerState* state, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                        LRESULT& result);
// WM_KEYDOWN, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP; true when consumed.
bool on_key_message(ViewerState& state, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// WM_SETCURSOR's choice in the client area; true when a cursor was set.
bool set_pane_cursor(ViewerState& state, HWND window);
// WM_SIZE: the picture fitted to the new size again; false when no refit
// happened (the host's status line is sent again then).
bool refit_image_to_pane(ViewerState& state, HWND window);
// Once the demo scene is shown: the panel's current look at the "2x"
// antialiasing rung, held to the panel's ranges, becomes the window's look,
// and the pane is repainted.
void reapply_panel_look(DisplayPanel& panel, SceneState& scene_state, HWND window);
// Shows `text` as a notice of the image panel (`in_image_panel`) or the
// display panel (`panel`, the window's).
void show_panel_notice(DisplayPanel& panel, HWND window, bool in_image_panel, const char* text);
// Shows a notice of the display panel `panel` and keeps its text in
// `panel_notice` (both the window's).
void show_scene_notice(std::string& panel_notice, DisplayPanel& panel, HWND window, const char* text);
// Sends the host the status line again.
void send_host_status(const ViewerState& state, HWND window);
// Sends the zoom to the parent when it runs on this thread (the status line
// follows it); its answer, 0 with no parent.
LRESULT send_host_zoom(HWND window, const ViewerState& state);
// Applies the panel action of a host menu entry; true when it changed
// something.
bool apply_panel_action(ViewerState& state, HWND window, int32_t action);
// The Directory Opus ids from 0x8F06 and the inspection and automation ids
// (0x1400-0x140F, 0x1440-0x1446, 0x145D); false when not taken.
bool on_host_message(ViewerState* state, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                     LRESULT& result);
// Runs one control call the window's queue hands out (the control verbs).
void perform_control_call(ViewerState& state, HWND window, const std::shared_ptr<platform::ControlCall>& call);
// Why the capture slot refuses work now ("a run is writing its last files",
// "a capture or a recording holds the capture slot"), or null.
const char* capture_slot_busy_reason(const ViewerState& state);
// The status line of the capture in progress ("export <kind> job <id> ..."),
// empty when none runs.
std::string capture_status_line(const ViewerState& state);
// The folder run the status reports: the files of the last run, its end
// ("none" before any ended, "complete" or "stopped") and, while one runs,
// how far it is.
struct FolderRunStatus {
    int32_t files = 0;
    const char* state = "none";
    bool active = false;
    uint64_t done = 0, total = 0;
};
FolderRunStatus folder_run_status(const ViewerState& state);

// --- what the opening road asks of the folders above it ---

// The shown scene changed: the capture in flight is cancelled, a pending
// export job that renders ends with "the scene changed first", the busy
// state is cleared (capture/capture_window.cpp).
void abandon_captures(ViewerState& state, HWND window);
// The document's motion records `records` made again after a model was
// adopted, onto `model`, the shown model (none when no model is shown), the
// retargeted clips mended when `repair`; `motions` and `box` are the
// window's (motions/motion_making.cpp).
void remake_file_motions(const std::vector<tarnwick::MotionEntry>& records, MotionMaking& motions,
                         const std::shared_ptr<MotionBox>& box, HWND window, const Scene* model, bool repair);

// --- what the rig, the cards, the paint and the pane ask of the folders
// above them ---

// The objects composed again and the result adopted; `then` runs after the
// adoption, on the UI thread. False when the list is refused at once
// (nothing starts, `then` is dropped); true otherwise, the outcome arriving
// as VWM_COMPOSED (also when no worker could be had: "no thread was free for
// the merge") (open/compose_scene_job.cpp).
bool compose_and_adopt(ViewerState& state, HWND window, std::function<void()> then);
// Opens a file into the window. False only for a null path (nothing
// changes, no continuation runs). Not ready: the open is parked, replacing
// (and telling false) an older parked one; true. Ready: returns what
// decode_into_pane returns (open/open_file.cpp).
bool open_file(ViewerState& state, HWND window, const wchar_t* path, const OpenOptions& options);
// Hands the outliner's rows to the display panel's scene list
// (pane/outliner_rows.cpp).
void sync_outliner(ViewerState& state, HWND window);
// The picked object's gizmo square on the pane, origin +-72 px; empty
// without a gizmo (input/gizmo_drag.cpp).
RECT gizmo_rect(const ViewerState& state, HWND window);
// Paints the picked object's gizmo over the pane (the dragged handle, else
// the hovered one, drawn active) (input/gizmo_drag.cpp).
void paint_pane_gizmo(const ViewerState& state, HWND window, tarnwick::ui::Canvas& canvas);
// The shown mannequin in the mannequin colours of the window's setup: its
// two marker materials take the body and joint colours. True when a colour
// changed (the pane is then given the scene again); false when no mannequin
// is shown, it has no markers, or it shows these colours already
// (characters/character_window.cpp).
bool show_mannequin_colours(CharacterState& characters, Scene& scene, const SceneState& setup, HWND window);
// The setup the setups card last loaded, taken out of the panel: false when
// none waits. A setup naming another model (compared without letter case)
// opens that file and is applied once it shows; a named model that is not
// there is logged, noted on the status line, and the setup is applied to
// the shown model. Otherwise the setup (read over setup_to_keep, so keys it
// lacks leave things as they are) goes to apply_setup, the view moving to
// its camera (files/named_setups.cpp).
bool apply_panel_setup(ViewerState& state, HWND window);
// Key lines that name the view camera ("cam."), playback ("anim.") or the
// first object's placement ("edit.", the model shown alone becoming that
// object) reach the pane at once, as a restored setup's do: read over the
// setup the window shows (setup_to_keep, the free camera's pose where the
// orbit shows the model from) and applied with apply_setup. Nothing for
// other lines or without a model (files/named_setups.cpp).
void apply_view_lines(ViewerState& state, HWND window, const SceneLines& lines);

}  // namespace tarnwick::dopus
