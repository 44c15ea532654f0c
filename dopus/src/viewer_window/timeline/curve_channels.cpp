/*
 * Carries key curves between the animation document and the graph, which works on copies.
 * sync_curve_channels settles the target and refills the view, and select_keys_at sets a target by
 * hand and runs the same sync before it picks keys. take_curve_view_edits goes the other way: it
 * finds each copy's source by the track and slot numbers stored at the sync, writes changed keys
 * back and has the rows rebuilt.
 */
#include "viewer_window/timeline/curve_channels.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/base/log.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

using ::tarnwick::ui::Color;
using ::tarnwick::ui::CurveEntry;
using ::tarnwick::ui::CurveView;

// The key drawn for the picked part, or -1 with nothing picked.
int32_t picked_part(const ViewerState& s) { return s.pointer.picked_object >= 0 ? key_object_index(s) : -1; }

// The first channel with keys and an index of 0 or more, in track and curve
// order; false when there is none.
bool first_keyed_target(const AnimAsset& animation, uint8_t& kind, int32_t& id) {
    // The outputs are written only on success, so a caller's values survive a false return.
    for (const Track& track : animation.tracks) {
        if (!track.enabled) continue;
        for (const Curve& curve : track_curves(track))
            if (!curve.keys.empty() && curve_index(curve) >= 0) {
                kind = curve.target_kind;
                id = curve_index(curve);
                return true;
            }
    }
    return false;
}

}  // namespace

CurveFollow curve_follow(const ViewerState& s) { return {picked_part(s), s.anim_time}; }

void sync_curve_channels(const AnimAsset& animation, const CurveFollow& follow, DisplayPanel& panel,
                         CurveTarget& target) {
    CurveView* view = panel.tc.curves;
    if (!view) return;
    const int32_t picked = follow.picked;
    // A target chosen by hand holds only while the same part stays picked; picking another part,
    // or none, returns the graph to following the pick.
    if (target.by_hand && target.picked_when_chosen != picked) target.by_hand = false;
    const CurveTarget before = target;
    if (!target.by_hand) {
        target.kind = 1;
        target.id = picked;
        // With nothing picked the first keyed channel is shown instead; when there is none, id -1
        // stands for no target.
        if (picked < 0 && !first_keyed_target(animation, target.kind, target.id)) target.id = -1;
    }
    std::vector<CurveEntry> rows;
    for (CurveRow& made : curve_rows_for_target(animation, target.kind, target.id)) {
        CurveEntry row;
        row.name = std::u16string(made.label.begin(), made.label.end());
        row.colour = Color{made.colour.red, made.colour.green, made.colour.blue, made.colour.alpha};
        row.shown = made.shown != 0;
        row.curve.target_kind = made.target_kind;
        set_curve_index(row.curve, made.target_index);
        row.curve.channel = made.property;
        row.curve.keys = std::move(made.keys);
        // The curve's place in the document, which take_curve_view_edits needs to write the copy
        // back.
        row.track = made.layer_index;
        row.slot = made.curve_index;
        rows.push_back(std::move(row));
    }
    // Worked out before the rows are moved into the view, as the old row count is needed. Keys
    // that merely moved in the same curves do not count as a change, so the selection and the
    // value range stay as they are.
    const bool changed =
        before.kind != target.kind || before.id != target.id || rows.size() != view->curves.size();
    // A drag still under way keeps the copies it works on.
    if (!view->dragging) view->curves = std::move(rows);
    if (changed) {
        view->selection.clear();
        view->fit_values();
    }
    view->playhead = float(follow.time);
}

void select_keys_at(const AnimAsset& animation, const CurveFollow& follow, DisplayPanel& panel, CurveTarget& target,
                    int32_t row, float time) {
    const ::tarnwick::ui::TrackView* tracks = panel.tc.tracks;
    CurveView* view = panel.tc.curves;
    if (!tracks || row < 0 || size_t(row) >= tracks->rows.size()) {
        if (view) view->selection.clear();
        panel.refresh_key_editor();
        return;
    }
    const ::tarnwick::ui::TrackRow chosen = tracks->rows[size_t(row)];
    panel.tc.tracks->selected_row = row;
    // Storing the part picked now is what keeps the next sync from dropping this choice.
    target = {chosen.target_kind, chosen.target, true, follow.picked};
    // Must come before the search below: the picks are indices into the curves this call puts in
    // the view.
    sync_curve_channels(animation, follow, panel, target);
    if (!view) return;
    std::vector<::tarnwick::ui::CurvePick> picks;
    std::vector<uint8_t> taken;
    for (size_t c = 0; c < view->curves.size(); ++c) {
        const Curve& curve = view->curves[c].curve;
        if (!::tarnwick::ui::track_row_matches(chosen, curve)) continue;
        // Once a channel has given a key, further curves of that channel are passed over.
        if (std::find(taken.begin(), taken.end(), curve.channel) != taken.end()) continue;
        for (size_t k = 0; k < curve.keys.size(); ++k) {
            // For a time of 1.5 a key at 1.5002 matches and one at 1.5004 does not. Written as a
            // negated test, it also skips a time that is not a number.
            if (!(std::fabs(curve.keys[k].time - time) <= 0.0003f)) continue;
            ::tarnwick::ui::CurvePick pick;
            pick.curve = int32_t(c);
            pick.key = int32_t(k);
            picks.push_back(pick);
            taken.push_back(curve.channel);
            break;
        }
    }
    view->selection = std::move(picks);
    panel.refresh_key_editor();
}

bool take_curve_view_edits(ViewerState& s, HWND window) {
    CurveView* view = s.display_panel.tc.curves;
    // A drag still under way is taken when the button comes up; the view
    // itself does not see the release.
    if (!view || s.panel_drag) return false;
    // The button is up: a marquee ends with it, or the next drag on a key
    // would draw a marquee instead of moving the key.
    view->marquee_on = false;
    if (view->dragging) {
        view->finish_value_drag();
        view->dragging = false;
    }
    if (!view->edited) return false;
    // Cleared before the copies are looked at, so one edit is taken once even when nothing ends up
    // written.
    view->edited = false;
    size_t written = 0;
    for (const CurveEntry& row : view->curves) {
        // The stored numbers date from the last sync; the document may have fewer tracks or curves
        // by now, so both are checked before use.
        if (row.track < 0 || size_t(row.track) >= s.animation.tracks.size()) continue;
        std::vector<Curve>& curves = track_curves(s.animation.tracks[size_t(row.track)]);
        if (row.slot < 0 || size_t(row.slot) >= curves.size()) continue;
        Curve& curve = curves[size_t(row.slot)];
        // The document changed under the view: the copy is not written.
        if (curve.target_kind != row.curve.target_kind || curve.target_index != row.curve.target_index ||
            curve.channel != row.curve.channel)
            continue;
        // Untouched copies are skipped, so `written` counts real changes and an edit that ends
        // where it began causes no bake or save.
        if (curve.keys == row.curve.keys) continue;
        curve.keys = row.curve.keys;
        ++written;
    }
    if (written == 0) return false;
    follow_playhead_pose(s, window);
    if (timeline_keyed(s)) bake_edited_clip(s, window);
    save_animation(s);
    // Runs after the keys are in the document, since the rows are rebuilt from it.
    sync_track_rows(s);
    TW_INFO("timeline: {} curves edited in the graph", written);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

}  // namespace tarnwick::dopus
