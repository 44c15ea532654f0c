/*
 * Finds the first selected key that still exists and names its property, from the graph or from
 * the key rows but never from both.
 */
#include "viewer_window/timeline/key_selection.h"

#include <cmath>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_rows.h"
#include "tarnwick/ui/track_view.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

// `out` is written only when true is returned. Selection entries whose row, curve or key number is
// out of range are passed over rather than ending the search.
bool selected_key_property(const ViewerState& s, KeyProperty& out) {
    const DisplayPanel& p = s.display_panel;
    const ::tarnwick::ui::CurveView* curves = p.tc.curves;
    if (p.motion.graph_shown && curves && curves->visible) {
        for (const ::tarnwick::ui::CurvePick& pick : curves->selection) {
            if (pick.curve < 0 || size_t(pick.curve) >= curves->curves.size()) continue;
            const Curve& curve = curves->curves[size_t(pick.curve)].curve;
            if (pick.key < 0 || size_t(pick.key) >= curve.keys.size()) continue;
            out = {curve.target_kind, curve_index(curve), curve.channel};
            return true;
        }
        // A visible graph with no usable pick ends the search here; the key rows' selection is not
        // used in its place.
        return false;
    }
    const ::tarnwick::ui::TrackView* tracks = p.tc.tracks;
    if (!tracks) return false;
    for (const ::tarnwick::ui::KeyRef& k : tracks->selection) {
        if (k.row < 0 || size_t(k.row) >= tracks->rows.size()) continue;
        const ::tarnwick::ui::TrackRow& row = tracks->rows[size_t(k.row)];
        if (k.key < 0 || size_t(k.key) >= row.times.size()) continue;
        // A row stands for a channel group: the channel is that of the
        // first of the row's curves keyed at the key's time.
        const float time = row.times[size_t(k.key)];
        // The row gives just the key's time, so the document is searched for a matching curve with
        // a key within 0.0003 of it; track and curve order decides between several.
        for (const Track& track : s.animation.tracks)
            for (const Curve& curve : track_curves(track)) {
                if (!::tarnwick::ui::track_row_matches(row, curve)) continue;
                for (const CurveKey& key : curve.keys)
                    if (std::fabs(key.time - time) <= 0.0003f) {
                        out = {curve.target_kind, curve_index(curve), curve.channel};
                        return true;
                    }
            }
    }
    return false;
}

}  // namespace tarnwick::dopus
