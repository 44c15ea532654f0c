/*
 * Runs weight painting on the shown model, from entering it to keeping, parking or discarding the
 * result. start_paint_session prepares locks, surface and view workers and takes back a fitting
 * draft. Pointer strokes go through begin_brush_stroke, brush_stroke_to and end_brush_stroke,
 * while paint_stroke and paint_stroke_at lay whole lines from points. Finished strokes, undo and
 * redo meet in after_stroke, which refreshes the weight view, writes the draft and updates the
 * panel. All of them share the PaintSession in ViewerState and edit the scene's skin in place, so
 * the leaving functions decide whether those weights stay.
 */
#include "viewer_window/rig/weight_paint_window.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/rig/skin/influence_edit.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "tarnwick/viewer_records/writers/store_steps.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/tasks/paint_workers.h"

namespace tarnwick::dopus {

namespace {

StoreStep<PaintDraftRecord> draft_step() {
    return {[](PaintDraftRecord& r) {
                const std::wstring name = rig_record_name(r.model_path, RigFile::Draft);
                // A null draft is how a draft gets erased: a default-made document is saved under
                // the same name in place of the former one.
                if (!r.draft) return save_document_for(name, WeightPaintDraft{}, paint_draft_codec());
                return save_document_for(name, *r.draft, paint_draft_codec());
            },
            draft_save_failure};
}

// The draft belongs to the shown model.
bool draft_is_current(const PaintSession& painting, const std::wstring& file_path) {
    // The draft stays in memory when another model is shown, so its path is checked before use.
    // Both paths go through path_key, so they are compared in that form and not as typed.
    return painting.draft && !file_path.empty() && path_key(painting.draft_path) == path_key(file_path);
}

bool draft_is_current(const ViewerState& s) { return draft_is_current(s.painting, s.file_path); }

// Snapshot of the scene's skin, the hand and the undo depth as they are at the call, so it has to
// be taken before any weights are put back.
std::shared_ptr<const WeightPaintDraft> draft_of_now(const ViewerState& s) {
    return std::make_shared<const WeightPaintDraft>(make_paint_draft(
        s.scene, s.rig.digest, s.painting.hand, s.painting.painter.undo_depth(), uint64_t(std::time(nullptr))));
}

// Raised by every forced request, so that its signature differs.
uint64_t g_weight_view_revision = 0;

// The weight view asked for reads the skin the stroke changed, and the
// draft the brush just kept in the hand.
void after_stroke(ViewerState& s) {
    // The new skin id comes first, then a forced view request: the view's signature does not cover
    // the influences, so an unforced request would look unchanged and the pane would keep the old
    // colours.
    s.scene.skin_revision = next_unique_id();
    request_weight_view(weight_view_ask(s, s.hwnd, true), s.painting, s.paint_workers.get());
    s.rig.paint_bone = s.painting.hand.bone;
    // The draft keeps the brush the card shows, which painted the stroke.
    s.painting.hand.brush = pointer_brush(s);
    write_paint_draft(s.file_path, s.painting, s.paint_draft_writers, draft_of_now(s));
    // Tells discard_painting that this session has replaced the draft found at its start, which
    // then has to be written back.
    s.painting.draft_written = true;
    show_paint_session(s.painting, s.scene, s.display_panel);
    if (s.hwnd) {
        InvalidateRect(s.hwnd, nullptr, FALSE);
        s.painting.window_invalidated = true;
    }
}

// The skin painting began from, when it still fits the mesh.
void put_weights_back(PaintSession& painting, Scene& scene) {
    std::vector<SkinInfluence>& before = painting.weights_before;
    // A skin of another size belongs to a changed mesh. In that case the scene is left as it is
    // and just the kept copy is dropped.
    if (!before.empty() && before.size() == scene.skin.size()) {
        scene.skin = SharedVec<SkinInfluence>(std::move(before));
        scene.skin_revision = next_unique_id();
    }
    before.clear();
}

// Common end of keeping, parking and discarding. It clears draft_at_start, draft_written and
// weights_before, so callers that need those must use them before calling it.
void close_painting(ViewerState& s, HWND window) {
    s.painting.draft_at_start.reset();
    s.painting.draft_written = false;
    s.painting.weights_before.clear();
    leave_weight_painting(s);
    sync_rig_binding(s);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

std::shared_ptr<const WeightPaintDraft> read_paint_draft(const std::wstring& model_path) {
    WeightPaintDraft draft;
    // A document that can't be read gives null, the same as having no draft, so callers need one
    // test.
    if (!read_document_for(rig_record_name(model_path, RigFile::Draft), draft, paint_draft_codec())) return nullptr;
    return std::make_shared<const WeightPaintDraft>(std::move(draft));
}

void start_paint_session(ViewerState& s, HWND window) {
    PaintSession& p = s.painting;
    p.painter.reset();
    p.hand.bone = s.rig.paint_bone;
    // One lock per bone, all open at first. The list has to run parallel to the bones because
    // flip_bone_lock and show_paint_session index it by bone number.
    p.hand.locks.assign(s.scene.bones.size(), 0);
    std::vector<std::u16string> names;
    names.reserve(s.scene.bones.size());
    for (const Bone& b : s.scene.bones) names.push_back(utf8_to_utf16(b.name));
    s.display_panel.set_bone_names(std::move(names));
    // The surface is built as a task; until take_ready_paint_surface has it, strokes and dabs do
    // nothing.
    start_paint_surface_task(s, s.scene, [](const Scene& model) { return build_weight_paint_surface(model); });
    // Emptied first, because a filled list later means that a draft was taken in this session: the
    // draft note below and start_fresh_painting both rely on that.
    p.weights_without_draft.clear();
    if (draft_is_current(s) && paint_draft_fits(*p.draft, s.scene, s.rig.digest)) {
        // The model's own weights are copied before take_paint_draft overwrites the skin. Without
        // this copy start_fresh_painting would have nothing to return to.
        p.weights_without_draft.assign(s.scene.skin.begin(), s.scene.skin.end());
        take_paint_draft(*p.draft, s.scene, s.rig.digest, p.hand);
        s.scene.skin_revision = next_unique_id();
        s.rig.paint_bone = p.hand.bone;
        // A draft keeps the panel's brush size as its radius.
        s.display_panel.set_brush(p.hand.brush, p.hand.brush.radius);
        TW_INFO("rig: the weight painting of {} strokes was taken back", p.draft->strokes);
    }
    if (!s.paint_workers) s.paint_workers = std::make_shared<WeightViewJob>();
    s.paint_workers->start(s.scene, weight_view_ready_notifier(window));
    // Forgets the signature of an earlier session, so the unforced request on the next line is not
    // taken for a view already asked for.
    p.view_signature = 0;
    request_weight_view(weight_view_ask(s, window, false), s.painting, s.paint_workers.get());
    p.weights_before.assign(s.scene.skin.begin(), s.scene.skin.end());
    // A shared pointer to the draft as it stood on entry. Later strokes replace painting.draft
    // with new objects, so this one stays unchanged for discard_painting.
    p.draft_at_start = draft_is_current(s) ? p.draft : nullptr;
    p.draft_written = false;
    show_paint_session(s.painting, s.scene, s.display_panel);
    // The draft taken back is named on its card, which the panel offers
    // only while it paints.
    if (!p.weights_without_draft.empty() && s.weight_painting) {
        s.display_panel.set_painting(true, true);
        show_paint_draft_note(s.painting, s.scene, s.rig.digest, s.file_path, s.display_panel);
    }
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void show_paint_session(const PaintSession& p, const Scene& scene, DisplayPanel& panel) {
    const int32_t bone = p.hand.bone;
    // The held bone may be -1 or lie past the end of the skeleton. The panel then gets an empty
    // name and an open lock; the lock list is also checked by its own length.
    const bool named = bone >= 0 && size_t(bone) < scene.bones.size();
    const bool locked = named && size_t(bone) < p.hand.locks.size() && p.hand.locks[size_t(bone)] != 0;
    panel.set_painted_bone(named ? utf8_to_utf16(scene.bones[size_t(bone)].name) : std::u16string(), locked);
    panel.set_stroke_count(p.painter.undo_depth());
    panel.set_stroke_history(p.painter.undo_depth() > 0, p.painter.redo_depth() > 0);
}

WeightViewAsk weight_view_ask(const ViewerState& s, HWND window, bool force) {
    WeightViewAsk ask;
    // Each early return gives an ask that was not marked due, which request_weight_view ignores.
    // Callers can therefore ask at any time, also outside painting.
    if (!s.weight_painting || !s.paint_workers || !s.paint_workers->running() || !window) return ask;
    uint32_t width = 0, height = 0;
    pane_size(window, width, height);
    if (width == 0 || height == 0) return ask;
    // Changes the signature even when camera, size and pose are the same, which is needed after
    // the skin alone has changed.
    if (force) ++g_weight_view_revision;
    std::vector<Mat4> matrices;
    if (s.current_clip >= 0) matrices = skinning_matrices(s.scene, size_t(s.current_clip), float(s.anim_time));
    // Without a clip, or with a pose of another length, every bone gets a default Mat4, so the
    // list still has one matrix per bone: 40 bones and an empty pose give 40 defaults.
    if (matrices.size() != s.scene.bones.size()) matrices.assign(s.scene.bones.size(), Mat4{});
    const Camera camera = view_camera_for(s, width, height);
    ask.signature = weight_view_signature(camera, width, height, g_weight_view_revision, matrices);
    // Compared before the request is filled, so a still view costs no copy of the whole skin.
    if (ask.signature == s.painting.view_signature) return ask;
    ask.due = true;
    WeightViewRequest& request = ask.request;
    request.influences.assign(s.scene.skin.begin(), s.scene.skin.end());
    request.bone_matrices = std::move(matrices);
    request.camera = camera;
    request.width = width;
    request.height = height;
    return ask;
}

void request_weight_view(WeightViewAsk ask, PaintSession& painting, WeightViewJob* workers) {
    if (!ask.due || !workers) return;
    // Recorded just when the request is really posted. An ask dropped for want of workers stays
    // due the next time.
    painting.view_signature = ask.signature;
    workers->post(std::move(ask.request));
}

void reset_paint_session(PaintSession& painting, int32_t& pane_drag) {
    // An open stroke is ended before the painter is reset. The draft and the weights kept for
    // going back are left alone here.
    if (painting.painter.stroke_active()) painting.painter.end_stroke();
    painting.painter.reset();
    // A stroke of the pointer ends with painting, and the brush circle goes.
    painting.cursor_shown = false;
    painting.stroke_subtracts = false;
    // Other drags in the pane are not the brush's and go on.
    if (pane_drag == Drag_Brush) pane_drag = Drag_None;
}

StrokeLineReport paint_stroke(ViewerState& s, std::span<const Vec3> points, float radius, bool fill) {
    return paint_stroke_at(s, points, fill, [radius](const Vec3&) { return radius; });
}

// Lays a whole line of points with a radius asked for at each place. An empty report comes back
// outside painting, without a valid held bone, or while the surface is still being built.
StrokeLineReport paint_stroke_at(ViewerState& s, std::span<const Vec3> points, bool fill,
                                 const std::function<float(const Vec3&)>& radius_at) {
    PaintSession& p = s.painting;
    if (!s.weight_painting || p.hand.bone < 0 || size_t(p.hand.bone) >= s.scene.bones.size()) return {};
    const std::shared_ptr<const WeightPaintSurface> ready = take_ready_paint_surface(s);
    if (!ready) return {};
    StrokeLine line;
    line.points = points;
    line.fill = fill;
    line.bone = p.hand.bone;
    // The brush the card shows, with a slider the user moved since the last
    // brush line.
    line.brush = pointer_brush(s);
    line.locks = p.hand.locks;
    const size_t before = p.painter.undo_depth();
    StrokeLineReport report =
        paint_stroke_line(p.painter, s.scene, ready->topology, line, radius_at);
    // A line that neither added an undo step nor touched anything writes no draft and asks for no
    // view.
    if (p.painter.undo_depth() != before || report.touched > 0) after_stroke(s);
    return report;
}

bool undo_paint_stroke(ViewerState& s) {
    if (!s.weight_painting || s.painting.painter.undo_depth() == 0) return false;
    // An undo changes the skin like a stroke does, so it takes the same way on and the stored
    // draft follows it. Redo below works alike.
    s.painting.painter.undo(s.scene);
    after_stroke(s);
    return true;
}

bool redo_paint_stroke(ViewerState& s) {
    if (!s.weight_painting || s.painting.painter.redo_depth() == 0) return false;
    s.painting.painter.redo(s.scene);
    after_stroke(s);
    return true;
}

void write_paint_draft(const std::wstring& file_path, PaintSession& painting,
                       LatestWriterMap<PaintDraftRecord>& writers, std::shared_ptr<const WeightPaintDraft> draft) {
    if (file_path.empty()) return;
    painting.draft_path = file_path;
    // Copied here and moved further down. The memory copy is set before the switch for user files
    // is asked, so with those files off the draft still lives as long as the window's session.
    painting.draft = draft;
    if (user_files_disabled()) return;
    // The writer is looked up by model path, so a waiting draft of one model is not replaced by
    // that of another.
    post_latest_counted(latest_writer_for(writers, file_path), PaintDraftRecord{file_path, std::move(draft)},
                        draft_step());
}

void commit_painted_weights(ViewerState& s, HWND window) {
    // When save_rig returns false, the rig with its painted weights is written as an override rig
    // for this file instead.
    if (!save_rig(s.rig, s.rig_record_writers, kept_rig_record(s)))
        write_override_rig(s.file_path, s.rig, s.model_rig_writers, current_rig_asset(s));
    // The weights now belong to the rig, so the draft is erased in memory and in its store.
    write_paint_draft(s.file_path, s.painting, s.paint_draft_writers, nullptr);
    s.painting.weights_before.clear();
    close_painting(s, window);
    // The kept weights are one step: an undo gives back the skin painting
    // began from.
    s.kept_weights_pending = true;
    commit_history_step(s);
}

void end_paint_with_draft(ViewerState& s, HWND window) {
    // The draft must be made before the skin is put back, or it would hold the old weights instead
    // of the painted ones.
    write_paint_draft(s.file_path, s.painting, s.paint_draft_writers, draft_of_now(s));
    put_weights_back(s.painting, s.scene);
    close_painting(s, window);
}

void discard_painting(ViewerState& s, HWND window) {
    put_weights_back(s.painting, s.scene);
    // Without a stroke in this session the stored draft was not replaced and needs no write.
    // Otherwise the one from the start returns; if there was none, the null pointer erases what
    // the strokes wrote.
    if (s.painting.draft_written)
        write_paint_draft(s.file_path, s.painting, s.paint_draft_writers, s.painting.draft_at_start);
    close_painting(s, window);
}

// --- the draft card and the bone list ---

bool resume_paint_draft(ViewerState& s, HWND window) {
    Scene& scene = s.scene;
    ModelRig& rig = s.rig;
    PaintSession& painting = s.painting;
    DisplayPanel& panel = s.display_panel;
    // Entering painting took a fitting draft back already; one that came
    // since is taken now.
    if (draft_is_current(s) && take_paint_draft(*painting.draft, scene, rig.digest, painting.hand)) {
        scene.skin_revision = next_unique_id();
        rig.paint_bone = painting.hand.bone;
        request_weight_view(weight_view_ask(s, window, true), painting, s.paint_workers.get());
    }
    panel.close_popup();
    show_rig_card(rig_card_view(s), rig, panel, s.hwnd, s.autorig);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool start_fresh_painting(ViewerState& s, HWND window) {
    Scene& scene = s.scene;
    ModelRig& rig = s.rig;
    PaintSession& painting = s.painting;
    DisplayPanel& panel = s.display_panel;
    std::vector<SkinInfluence>& own = painting.weights_without_draft;
    // Allowed just before the first stroke, since swapping the skin under recorded strokes would
    // leave their undo steps describing other weights. The size test rejects a copy from another
    // mesh.
    if (s.weight_painting && painting.painter.undo_depth() == 0 && !own.empty() && own.size() == scene.skin.size()) {
        // A copy, because the next line moves the list away. Ending or discarding the painting now
        // leads back to the model's own weights and not to the draft's.
        painting.weights_before = own;
        scene.skin = SharedVec<SkinInfluence>(std::move(own));
        scene.skin_revision = next_unique_id();
        request_weight_view(weight_view_ask(s, window, true), painting, s.paint_workers.get());
        TW_INFO("rig: painting starts from the model's own weights; the draft stays");
    }
    own.clear();
    panel.close_popup();
    show_rig_card(rig_card_view(s), rig, panel, s.hwnd, s.autorig);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

std::u16string paint_draft_note(const WeightPaintDraft& draft) {
    std::u16string note;
    std::tm local{};
    // A failed clock yields -1, stored as the largest uint64_t. That is beyond time_t, so the note
    // leaves the time out and reads, for example, "12 strokes".
    bool converted = draft.saved_at <= uint64_t(std::numeric_limits<std::time_t>::max());
    if (converted) {
        const std::time_t kept = std::time_t(draft.saved_at);
        converted = localtime_s(&local, &kept) == 0;
    }
    char when[49] = {};
    if (converted && std::strftime(when, sizeof(when), "%d %b %H:%M", &local) > 0) note = utf8_to_utf16(when);
    if (!note.empty()) note += u", ";
    note += draft.strokes == 1 ? u"1 stroke" : utf8_to_utf16(std::to_string(draft.strokes)) + u" strokes";
    return note;
}

bool show_paint_draft_note(const PaintSession& p, const Scene& scene, uint64_t digest, const std::wstring& file_path,
                           DisplayPanel& panel) {
    // The digest is checked too, so a draft made for another state of the rig is not offered.
    if (!draft_is_current(p, file_path) || !paint_draft_fits(*p.draft, scene, digest)) return false;
    panel.show_paint_draft(paint_draft_note(*p.draft));
    return true;
}

bool delete_paint_draft(ViewerState& s, HWND window) {
    ModelRig& rig = s.rig;
    PaintSession& painting = s.painting;
    DisplayPanel& panel = s.display_panel;
    write_paint_draft(s.file_path, painting, s.paint_draft_writers, nullptr);
    // Otherwise a later discard would write the deleted draft back. The weights on the model
    // itself are not touched by deleting.
    painting.draft_at_start.reset();
    panel.close_popup();
    show_rig_card(rig_card_view(s), rig, panel, s.hwnd, s.autorig);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool pick_painted_bone(ViewerState& s, HWND window, uint32_t bone) {
    ModelRig& rig = s.rig;
    PaintSession& painting = s.painting;
    DisplayPanel& panel = s.display_panel;
    if (!s.weight_painting || bone >= s.scene.bones.size()) return false;
    // The held bone is kept in two places, the rig for the card and the hand for the strokes, and
    // both must change together.
    rig.paint_bone = int32_t(bone);
    painting.hand.bone = int32_t(bone);
    panel.set_bone_locks(painting.hand.locks, int32_t(bone));
    show_paint_session(painting, s.scene, panel);
    // Not forced: the held bone is no part of the request, so a view with the same camera and pose
    // can stay.
    request_weight_view(weight_view_ask(s, window, false), painting, s.paint_workers.get());
    show_rig_card(rig_card_view(s), rig, panel, s.hwnd, s.autorig);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool flip_bone_lock(ViewerState& s, HWND window, uint32_t bone) {
    ModelRig& rig = s.rig;
    PaintSession& painting = s.painting;
    DisplayPanel& panel = s.display_panel;
    std::vector<uint8_t>& locks = painting.hand.locks;
    // The lock list's length is the bound, which also makes this a no-op before any session has
    // filled it.
    if (bone >= locks.size()) return false;
    locks[bone] = locks[bone] ? 0 : 1;
    panel.set_bone_locks(locks, painting.hand.bone);
    show_paint_session(painting, s.scene, panel);
    show_rig_card(rig_card_view(s), rig, panel, s.hwnd, s.autorig);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

// --- painting with the pointer ---

bool brush_hit(const ViewerState& s, float x, float y, uint32_t& vertex, Vec3& point) {
    if (!s.weight_painting || !s.paint_workers) return false;
    // The hit is tested against the newest finished view, so the brush finds nothing until the
    // workers have delivered one.
    const std::shared_ptr<const WeightView> view = s.paint_workers->latest();
    return view && view->pick(s.scene, x, y, vertex, point);
}

BrushSettings pointer_brush(const ViewerState& s) {
    BrushSettings b = s.painting.hand.brush;
    const DisplayPanel& panel = s.display_panel;
    const RigControls& rc = panel.rc;
    // Without the card's sliders the brush kept in the hand is used as it is.
    if (!rc.brush_sliders[0]) return b;
    const auto value = [&](size_t i, float fallback) {
        const ui::Slider* slider = rc.brush_sliders[i];
        // A missing slider or a value that is not finite falls back to the hand's setting, so no
        // NaN reaches the painter.
        return slider && std::isfinite(slider->value) ? slider->value : fallback;
    };
    b.radius = value(0, b.radius);
    b.strength = value(1, b.strength);
    b.weight = value(2, b.weight);
    b.smoothing = value(3, b.smoothing);
    // Clamped before the cast, so the result names an existing mode: -1 becomes 0, and a number
    // past the end becomes the last mode.
    b.mode = BrushMode(std::clamp(panel.motion.brush_mode, 0, int32_t(kBrushModeCount) - 1));
    b.mirror = panel.motion.brush_mirror;
    if (rc.over_surface) b.over_surface = rc.over_surface->on;
    return b;
}

std::u16string brush_readout(const ViewerState& s, uint32_t vertex) {
    std::u16string out;
    const SortedInfluence in = sorted_influence(s.scene, vertex);
    for (uint32_t k = 0; k < in.count; ++k) {
        const float w = in.weights[k];
        // Influences with a broken weight or a bone outside the skeleton are left out; the rest
        // read like "Hip 70%" and "Spine 30%", each rounded by itself, so the sum may miss 100.
        if (!std::isfinite(w) || in.bones[k] >= s.scene.bones.size()) continue;
        if (!out.empty()) out += u"  \u00b7  ";
        out += utf8_to_utf16(s.scene.bones[in.bones[k]].name) + u" " +
               utf8_to_utf16(std::to_string(std::lround(w * 100))) + u"%";
    }
    return out;
}

namespace {

// The bone of the model with the largest weight on the vertex; -1 for none.
int32_t heaviest_bone(const ViewerState& s, uint32_t vertex) {
    const SortedInfluence in = sorted_influence(s.scene, vertex);
    // Takes the first sorted entry whose bone exists, passing over indices outside the skeleton.
    for (uint32_t k = 0; k < in.count; ++k)
        if (in.bones[k] < s.scene.bones.size()) return int32_t(in.bones[k]);
    return -1;
}

// One dab where the pointer meets the model; the weight view asked for after
// it reads the skin the dab changed.
bool brush_dab(ViewerState& s, HWND window, int32_t x, int32_t y) {
    PaintSession& p = s.painting;
    uint32_t vertex = 0;
    Vec3 point;
    if (!brush_hit(s, float(x), float(y), vertex, point)) return false;
    const std::shared_ptr<const WeightPaintSurface> surface = take_ready_paint_surface(s);
    if (!surface || p.hand.bone < 0 || size_t(p.hand.bone) >= s.scene.bones.size()) return false;
    // With Shift held at the press, an ordinary brush subtracts. Fill has no subtracting form
    // here, so it fills with weight 0 instead.
    BrushSettings b = pointer_brush(s);
    if (p.stroke_subtracts && b.mode != BrushMode::Fill)
        b.mode = BrushMode::Subtract;
    else if (p.stroke_subtracts)
        b.weight = 0;
    uint32_t width = 0, height = 0;
    pane_size(window, width, height);
    const std::shared_ptr<const WeightView> view = s.paint_workers->latest();
    // The brush size is turned into a model radius at the vertex as posed on screen, since that is
    // where the user sees the circle. The picked point stands in when the view has no such vertex.
    const Vec3 shown = view && vertex < view->posed.size() ? view->posed[vertex] : point;
    b.radius = brush_radius_at(view_camera_for(s, width, height), height, b.radius, shown);
    // Fill does not depend on the radius, so just the other modes are refused for a zero, negative
    // or NaN one.
    if (b.mode != BrushMode::Fill && !(b.radius > 0)) return false;
    const std::span<const uint32_t> changed =
        b.mode == BrushMode::Fill ? p.painter.fill(s.scene, surface->topology, point, p.hand.bone, b, p.hand.locks)
                                  : p.painter.dab(s.scene, surface->topology, point, p.hand.bone, b, p.hand.locks);
    if (changed.empty()) return false;
    s.scene.skin_revision = next_unique_id();
    request_weight_view(weight_view_ask(s, window, true), p, s.paint_workers.get());
    return true;
}

}  // namespace

bool begin_brush_stroke(ViewerState& s, HWND window, int32_t x, int32_t y, bool ctrl, bool shift) {
    PaintSession& p = s.painting;
    uint32_t vertex = 0;
    Vec3 point;
    if (!s.weight_painting || s.handles.pick_pivot || !brush_hit(s, float(x), float(y), vertex, point)) return false;
    // Ctrl picks the heaviest bone under the pointer and paints nothing. With no bone held, a
    // plain press picks one too and goes straight on to paint with it; if none is found, the press
    // is still used up.
    if (ctrl || p.hand.bone < 0) {
        const int32_t bone = heaviest_bone(s, vertex);
        if (bone >= 0) pick_painted_bone(s, window, uint32_t(bone));
        if (ctrl || p.hand.bone < 0) {
            if (window) InvalidateRect(window, nullptr, FALSE);
            return true;
        }
    }
    // Fixed for the whole stroke at the press; releasing Shift midway does not change it.
    p.stroke_subtracts = shift;
    if (p.painter.stroke_active()) p.painter.end_stroke();
    p.painter.begin_stroke();
    s.pane_drag = Drag_Brush;
    // The result is ignored: a first dab that changes nothing still leaves the stroke open, and
    // later moves can paint.
    brush_dab(s, window, x, y);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool brush_stroke_to(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (s.pane_drag != Drag_Brush || !s.painting.painter.stroke_active()) return false;
    s.painting.cursor_x = x;
    s.painting.cursor_y = y;
    // Moves refresh just the view. The draft is written once, when the stroke ends.
    const bool changed = brush_dab(s, window, x, y);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return changed;
}

void end_brush_stroke(ViewerState& s, HWND window) {
    PaintSession& p = s.painting;
    // The drag and the subtracting flag are cleared even when no stroke is open, so neither can
    // linger into the next press.
    if (s.pane_drag == Drag_Brush) s.pane_drag = Drag_None;
    p.stroke_subtracts = false;
    if (!p.painter.stroke_active()) return;
    // after_stroke runs just when end_stroke returns true, so otherwise the stored draft stays as
    // it is.
    if (p.painter.end_stroke()) after_stroke(s);
    show_rig_card(rig_card_view(s), s.rig, s.display_panel, s.hwnd, s.autorig);
    if (window) InvalidateRect(window, nullptr, FALSE);
}

BrushUnder brush_under(const ViewerState& s, int32_t x, int32_t y) {
    BrushUnder under;
    uint32_t vertex = 0;
    Vec3 point;
    under.over = brush_hit(s, float(x), float(y), vertex, point);
    if (under.over) under.readout = brush_readout(s, vertex);
    return under;
}

bool brush_hover(PaintSession& p, DisplayPanel& panel, HWND window, int32_t x, int32_t y, const BrushUnder& under) {
    const bool over = under.over;
    // The brush card tells what weighs where the brush is.
    panel.set_brush_note(under.readout);
    const bool moved = over && (x != p.cursor_x || y != p.cursor_y);
    // Repaints when the circle appears, vanishes or moves on the model. Moving from x 10 to 20
    // beside the model returns false, as nothing is drawn there.
    if (over == p.cursor_shown && !moved) return false;
    p.cursor_shown = over;
    p.cursor_x = x;
    p.cursor_y = y;
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
