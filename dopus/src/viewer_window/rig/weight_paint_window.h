// Weight painting in the viewer window: the painter with its stroke history,
// the bone in hand with its locks and the brush, the surface the brush walks
// (built off the UI thread), one stroke of dabs at a time with undo and redo
// per stroke, and the draft of the unsaved painting written through the
// model's latest-wins draft writer after every stroke so that it survives
// leaving painting, closing the window and coming back. Keeping the weights
// commits them into the model's rig (the kept rig, or the override rig for a
// model that brings its own skeleton) and drops the draft.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/rig/skin/weight_paint.h"
#include "tarnwick/viewer_records/rig/weight_painting.h"
#include "tarnwick/viewer_records/rig/weight_view_job.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/writer_records.h"
#include "viewer_window/state/weight_paint_state.h"

namespace tarnwick::dopus {

struct ViewerState;
class DisplayPanel;

// On the decode job: the model's draft side record, when it reads.
std::shared_ptr<const WeightPaintDraft> read_paint_draft(const std::wstring& model_path);

// Entering painting: the painter reset, the locks sized to the bones, the
// surface task started, and the model's draft taken back when it fits.
void start_paint_session(ViewerState& s, HWND window);
// The weight view to ask the weight-view job for: the weights as they now
// are, from the pane's camera at the pane's size, with its signature; `due`
// when that differs from the last request (a forced request always
// differs), not while painting is off, the job is not running or the pane
// has no size.
struct WeightViewAsk {
    bool due = false;
    uint64_t signature = 0;
    WeightViewRequest request;
};
WeightViewAsk weight_view_ask(const ViewerState& s, HWND window, bool force);
// Posts a due `ask` to `workers` (the window's weight-view job), its
// signature kept in `painting`, the window's paint session.
void request_weight_view(WeightViewAsk ask, PaintSession& painting, WeightViewJob* workers);

// The painter's reset on leaving (the draft stays): the window's paint
// session, and its pointer drag when that is the brush's.
void reset_paint_session(PaintSession& painting, int32_t& pane_drag);

// One stroke of dabs at `points` (scene units) on the paint bone with the
// hand's brush at `radius` (scene units); a fill stroke with `fill`. Empty
// report when painting is off, no bone is chosen or the surface still
// builds. A stroke that changed weights raises the skin id and writes the
// draft. The window's paint surface is taken once built.
StrokeLineReport paint_stroke(ViewerState& s, std::span<const Vec3> points, float radius, bool fill = false);
// The same with each dab's radius from `radius_at` (the brush's size on
// screen turned into scene units at the point).
StrokeLineReport paint_stroke_at(ViewerState& s, std::span<const Vec3> points, bool fill,
                                 const std::function<float(const Vec3&)>& radius_at);
// Stroke undo and redo; true when a stroke was undone or redone.
bool undo_paint_stroke(ViewerState& s);
bool redo_paint_stroke(ViewerState& s);

// Posts the draft (none: removes it) to the draft writer of the shown
// model `file_path`, one of the window's `writers`; the window's paint
// session `painting` keeps it.
void write_paint_draft(const std::wstring& file_path, PaintSession& painting,
                       LatestWriterMap<PaintDraftRecord>& writers, std::shared_ptr<const WeightPaintDraft> draft);
// "Keep weights": the kept rig when one is due, else the override rig; the
// draft removed, painting left and the weights committed as one step.
void commit_painted_weights(ViewerState& s, HWND window);
// Ending without keeping: "draft" writes the painted weights as the draft,
// "discard" writes the draft held at the start again when one was written
// since; both put the skin painting began from back and leave painting.
void end_paint_with_draft(ViewerState& s, HWND window);
void discard_painting(ViewerState& s, HWND window);

// The draft card (`weight_paint_ids`): "Resume draft" puts a fitting
// draft's weights on the model (when entering painting had not) and closes
// the card; "Delete draft" removes the draft file and forgets the draft.
// Each shows the rig card after, as do the bone list's buttons.
bool resume_paint_draft(ViewerState& s, HWND window);
// "Start fresh": after entering painting took a draft back and before
// any stroke, the model's own weights come back (the draft stays kept);
// the card closes.
bool start_fresh_painting(ViewerState& s, HWND window);
// The draft card's line: when the draft was kept, in local time as
// "05 Mar 14:07" (left out when the time does not convert), then ", " and
// "1 stroke" or "n strokes".
std::u16string paint_draft_note(const WeightPaintDraft& draft);
// For a kept draft of the shown model (`file_path`) that fits it (`scene`,
// the mesh digest the rig was read with): its line on the draft card, which
// opens. False (nothing shown) otherwise. `p` is the window's paint session.
bool show_paint_draft_note(const PaintSession& p, const Scene& scene, uint64_t digest, const std::wstring& file_path,
                           DisplayPanel& panel);
bool delete_paint_draft(ViewerState& s, HWND window);
// The bone list: a row makes its bone the painted one (only while painting,
// for a bone of the model); its lock button flips the bone's lock.
bool pick_painted_bone(ViewerState& s, HWND window, uint32_t bone);
bool flip_bone_lock(ViewerState& s, HWND window, uint32_t bone);
// The panel's weight painter follows the session: the bone being painted
// and its lock, the stroke count and whether a stroke can be undone or
// redone. `p` is the window's paint session, `scene` the shown scene.
void show_paint_session(const PaintSession& p, const Scene& scene, DisplayPanel& panel);

// --- painting with the pointer ---

// The model under pane point (x, y) in the newest weight view (drawn with
// the pose shown): the vertex nearest the pointer on the front triangle and
// the model point in stored coordinates. False off the model or before a
// view of the shown model exists.
bool brush_hit(const ViewerState& s, float x, float y, uint32_t& vertex, Vec3& point);
// What weighs on a vertex, for the brush card: each influence on a bone of
// the model as the bone's name and its weight in whole percent, heaviest
// first, joined by "  \u00b7  " ("spine_01 75%  \u00b7  pelvis 25%"),
// whatever order the skin's slots hold them in; an influence of no
// weight is left out. Empty for none or a vertex out of the skin.
std::u16string brush_readout(const ViewerState& s, uint32_t vertex);
// The brush for a stroke: the brush card's values once it was built, else
// the hand's (which the paint verb sets); its radius is the size in pixels.
BrushSettings pointer_brush(const ViewerState& s);
// A left press while painting: over the model, with Ctrl or before a bone is
// chosen, the bone weighing most on the vertex under it is chosen (and with
// Ctrl that is all); else a stroke begins there (taking weight away with
// Shift) and its first dab is painted. False when the press is not the
// brush's.
bool begin_brush_stroke(ViewerState& s, HWND window, int32_t x, int32_t y, bool ctrl, bool shift);
// One dab of the running stroke at the pointer; true when weights changed.
bool brush_stroke_to(ViewerState& s, HWND window, int32_t x, int32_t y);
// The release: the stroke becomes one undo step and the draft is written.
void end_brush_stroke(ViewerState& s, HWND window);
// What lies under the brush at pane point (x, y): whether the model does
// (brush_hit), and there the brush card's readout (brush_readout).
struct BrushUnder {
    bool over = false;
    std::u16string readout;
};
BrushUnder brush_under(const ViewerState& s, int32_t x, int32_t y);
// The pointer moved to (x, y) without a stroke: the brush circle shows while
// it is over the model and the brush card reads the influences under it
// (empty off the model), as `under` (brush_under at that point) says; true
// when the circle changed. `p` is the window's paint session (the circle's
// place), `panel` its panel.
bool brush_hover(PaintSession& p, DisplayPanel& panel, HWND window, int32_t x, int32_t y, const BrushUnder& under);

}  // namespace tarnwick::dopus
