#include "viewer_window/timeline/track_rows_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer_records/lists/anim_rules.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/animatable_count.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/file_name.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/curve_channels.h"

namespace tarnwick::dopus {

namespace {

using ::tarnwick::ui::KeyRef;
using ::tarnwick::ui::TrackRow;

std::u16string file_name_u16(const std::wstring& path) {
    const std::wstring name = file_name_of(path);
    return std::u16string(name.begin(), name.end());
}

bool same_rows(const std::vector<TrackRow>& a, const std::vector<TrackRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const TrackRow& x = a[i];
        const TrackRow& y = b[i];
        if (x.name != y.name || x.depth != y.depth || x.group != y.group || x.collapsed != y.collapsed ||
            x.times != y.times || x.labels != y.labels || x.kinds != y.kinds || x.target_kind != y.target_kind ||
            x.target != y.target || x.channel != y.channel)
            return false;
    }
    return true;
}

// The timeline widened to hold every key, applied as a range the user set
// (the animation, its state, ticks and panel are the window's; the
// transport shows `facts`). True when it widened: the document is then to
// be saved.
bool widen_range_to_keys(AnimAsset& animation, AnimWindowState& anim, TickState& ticks, DisplayPanel& panel,
                         const TransportFacts& facts) {
    TimelineSettings t = ticks.playback.timing;
    if (!fit_timeline_to_keys(t, animation.tracks)) return false;
    animation.settings = t;
    animation.has_settings = true;
    anim.timeline_settings_kept = true;
    apply_timeline_settings(ticks, panel, t, facts);
    return true;
}

// What the rows narrow to while the timeline card shows: the parts of the
// selected objects (the picked one among them; with no scene objects, the
// picked part itself) and the selected rig light (0 Key, 1 Fill, 2 Rim,
// -1 none).
struct RowFocus {
    std::vector<int32_t> parts;
    int32_t light = -1;
};

RowFocus row_focus(const ViewerState& s) {
    RowFocus f;
    const DisplayPanel& panel = s.display_panel;
    if (!panel.timeline_docked && panel.open_card != timeline_ids::kCard) return f;
    std::vector<int32_t> objects = panel.selected_objects();
    const int32_t picked = s.pointer.picked_object;
    if (picked >= 0 && std::find(objects.begin(), objects.end(), picked) == objects.end()) objects.push_back(picked);
    if (s.objects.empty()) {
        if (picked >= 0) f.parts.push_back(picked);
    } else {
        for (const int32_t o : objects)
            for (const uint64_t row : rows_of_object(s.objects, o))
                if (std::find(f.parts.begin(), f.parts.end(), int32_t(row)) == f.parts.end())
                    f.parts.push_back(int32_t(row));
    }
    // A file light's row gives a number past the rig's three.
    const int32_t row = s.scene_tree_state.selected_special_row;
    if (row >= kRigLightRowCode && row < kRigLightRowCode + 3) f.light = row - kRigLightRowCode;
    return f;
}

// Rebuilds the rows; a selection made on `old_rows` is carried onto keys
// that moved by `offset`.
void rebuild_rows(ViewerState& s, const std::vector<TrackRow>& old_rows, const std::vector<KeyRef>& selection,
                  float offset) {
    ::tarnwick::ui::TrackView* view = s.display_panel.tc.tracks;
    if (!view) return;
    std::vector<TrackRow> rows = ::tarnwick::ui::build_track_rows(s.animation.tracks, track_names(s));
    // With a focus, only the rows of its parts and of its rig light's
    // channels stay; the cameras and the other settings go.
    const RowFocus focus = row_focus(s);
    filter_timeline_rows(rows, focus.parts, focus.light);
    std::vector<int32_t> open;
    if (s.pointer.picked_object >= 0) open = key_object_nodes(s);
    ::tarnwick::ui::fold_track_rows(rows, view->collapse_memo, open);
    if (offset != 0 || !same_rows(rows, view->rows)) {
        view->selection = ::tarnwick::ui::carry_selection(old_rows, selection, rows, offset);
        if (view->selected_row >= int32_t(rows.size())) view->selected_row = -1;
        if (view->hover_row >= int32_t(rows.size())) view->hover_row = -1;
        view->hover_key = {};
        view->rows = std::move(rows);
        view->scroll_rows = std::clamp(view->scroll_rows, 0, std::max(0, int32_t(view->rows.size()) - 1));
    }
    view->playhead = float(s.anim_time);
    if (widen_range_to_keys(s.animation, s.anim, s.ticks, s.display_panel, transport_facts(s)))
        save_animation(s);
    // The graph shows the same document.
    sync_curve_channels(s.animation, curve_follow(s), s.display_panel, s.curve_target);
}

}  // namespace

::tarnwick::ui::TrackNames track_names(const ViewerState& s) {
    ::tarnwick::ui::TrackNames names;
    const std::u16string file = s.file_path.empty() ? std::u16string() : file_name_u16(s.file_path);
    names.objects.reserve(s.scene.nodes.size());
    for (size_t n = 0; n < s.scene.nodes.size(); ++n) {
        std::u16string name = utf8_to_utf16(s.scene.nodes[n].name);
        if (name.empty()) {
            const int64_t o = object_at_row(s.objects, int64_t(n));
            if (o >= 0 && size_t(o) < s.objects.size()) name = utf8_to_utf16(s.objects[size_t(o)].effective_name());
        }
        if (name.empty()) name = file;
        names.objects.push_back(std::move(name));
    }
    for (const AnimCamera& c : s.animation.cameras) names.cameras.push_back(utf8_to_utf16(c.name));
    for (const Track& track : s.animation.tracks)
        for (const Curve& curve : track_curves(track)) {
            if (curve.target_kind != kTargetControl) continue;
            const int32_t id = curve_index(curve);
            if (std::any_of(names.settings.begin(), names.settings.end(),
                            [&](const ::tarnwick::ui::SettingName& n) { return n.id == id; }))
                continue;
            std::u16string label;
            ControlValue value;
            if (!::tarnwick::ui::rig_light_channel_name(id, label) && s.display_panel.control_value(id, value))
                label = value.name;
            if (!label.empty()) names.settings.push_back({id, std::move(label)});
        }
    return names;
}

void sync_track_rows(ViewerState& s) {
    // Keys change what "Add key" could key (a keyed camera counts).
    s.display_panel.set_add_key_possible(animatable_count(s) > 0);
    ::tarnwick::ui::TrackView* view = s.display_panel.tc.tracks;
    if (!view) return;
    const std::vector<TrackRow> old_rows = view->rows;
    const std::vector<KeyRef> selection = view->selection;
    rebuild_rows(s, old_rows, selection, 0.0f);
}

bool take_track_view_edits(ViewerState& s, HWND window) {
    ::tarnwick::ui::TrackView* view = s.display_panel.tc.tracks;
    // A drag still under way is taken when the button comes up.
    if (!view || !view->key_drag || s.panel_drag) return false;
    const float offset = view->end_key_drag();
    // The rows and marks the drag was made on: what follows may rebuild
    // the rows before the marks are carried onto the moved keys.
    const std::vector<TrackRow> old_rows = view->rows;
    const std::vector<KeyRef> selection = view->selection;
    if (!::tarnwick::ui::move_selected_keys(s.animation.tracks, old_rows, selection, offset)) return false;
    // The keyed parts take their places at the playhead again; a keyed
    // clip is baked again from the moved keys.
    follow_playhead_pose(s, window);
    if (timeline_keyed(s)) bake_edited_clip(s, window);
    save_animation(s);
    rebuild_rows(s, old_rows, selection, offset);
    // The graph selects the moved keys of the chosen row.
    for (const KeyRef& k : view->selection)
        if (k.row >= 0 && k.row == view->selected_row && size_t(k.row) < view->rows.size() && k.key >= 0 &&
            size_t(k.key) < view->rows[size_t(k.row)].times.size()) {
            select_keys_at(s.animation, curve_follow(s), s.display_panel, s.curve_target, k.row,
                           view->rows[size_t(k.row)].times[size_t(k.key)]);
            break;
        }
    TW_INFO("timeline: moved keys by {} s", offset);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return true;
}

bool take_timeline_view_edits(ViewerState& s, HWND window) {
    const bool graph_edits = take_curve_view_edits(s, window);
    if (!take_track_view_edits(s, window)) return graph_edits;
    sync_track_rows(s);
    return true;
}

}  // namespace tarnwick::dopus
