/*
 * Carries animation keys from the docked timeline's selection to the edited tracks by way of the
 * window clipboard. selected_keys reads the graph or the rows, copy_keys stores the result and
 * marks the clipboard as holding keys, and paste_keys writes them at the playhead once
 * key_paste_target has settled whether they change object. After a write the scene is posed, the
 * clip baked if the timeline is keyed, and the animation saved before the rows and transport are
 * refreshed.
 */
#include "viewer_window/scene_edits/clipboard_keys.h"

#include <algorithm>
#include <tuple>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_view.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/edited_clip_bake.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

using ::tarnwick::ui::KeyCopy;

// The key's value is left out, so two copies with the same track, target, channel and exact time
// count as one key.
auto order_of(const KeyCopy& k) { return std::tuple(k.track, k.target_kind, k.target, k.channel_type, k.key.time); }

// std::unique drops only neighbouring duplicates, so the sort has to run first and use the same
// fields.
void sort_unique(std::vector<KeyCopy>& keys) {
    std::sort(keys.begin(), keys.end(), [](const KeyCopy& a, const KeyCopy& b) { return order_of(a) < order_of(b); });
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const KeyCopy& a, const KeyCopy& b) { return order_of(a) == order_of(b); }),
               keys.end());
}

}  // namespace

std::vector<KeyCopy> curve_view_keys(const ::tarnwick::ui::CurveView& view) {
    std::vector<KeyCopy> keys;
    for (const ::tarnwick::ui::CurvePick& p : view.selection) {
        // The selection holds plain indices; one that is negative or past the end is skipped, with
        // the sign tested before the cast to size_t.
        if (p.curve < 0 || size_t(p.curve) >= view.curves.size()) continue;
        const ::tarnwick::ui::CurveEntry& e = view.curves[size_t(p.curve)];
        if (p.key < 0 || size_t(p.key) >= e.curve.keys.size() || e.track < 0) continue;
        KeyCopy k;
        k.target_kind = e.curve.target_kind;
        k.target = int32_t(e.curve.target_index);
        k.channel_type = e.curve.channel;
        k.track = e.track;
        k.key = e.curve.keys[size_t(p.key)];
        keys.push_back(k);
    }
    sort_unique(keys);
    ::tarnwick::ui::make_times_relative(keys);
    return keys;
}

std::vector<KeyCopy> selected_keys(const ViewerState& s) {
    const DisplayPanel& p = s.display_panel;
    if (s.content_kind != ContentKind::model || !p.timeline_docked || !p.tc.tracks) return {};
    const bool graph = p.motion.graph_shown && p.tc.curves && p.tc.curves->visible;
    return graph ? curve_view_keys(*p.tc.curves)
                 : ::tarnwick::ui::copy_track_keys(s.animation.tracks, p.tc.tracks->rows, p.tc.tracks->selection);
}

bool copy_keys(WindowClipboard& clipboard, std::vector<KeyCopy> keys) {
    if (keys.empty()) return false;
    clipboard.copied_keys = std::move(keys);
    // Makes the next Ctrl+V paste keys; copied objects stay on the clipboard but are passed over
    // while this is set.
    clipboard.holds_keys = true;
    TW_INFO("timeline: copied {} keys", clipboard.copied_keys.size());
    return true;
}

int32_t key_paste_target(std::span<const KeyCopy> keys, int32_t picked, int32_t object_count) {
    const int32_t own = ::tarnwick::ui::single_object(keys);
    // With keys all of object 3 and object_count 8, picking 5 gives 5, while picking 3, 8 or
    // nothing gives -1.
    if (own < 0 || picked < 0 || picked == own || picked >= object_count) return -1;
    return picked;
}

bool paste_keys(ViewerState& s, HWND window) {
    const std::vector<KeyCopy>& keys = s.clipboard.copied_keys;
    if (s.content_kind != ContentKind::model || keys.empty()) return false;
    const int32_t objects = int32_t(std::min<size_t>(s.scene.nodes.size(), INT32_MAX));
    const int32_t target = key_paste_target(keys, s.pointer.picked_object, objects);
    if (!::tarnwick::ui::paste_keys(s.animation.tracks, keys, float(s.anim_time), target, objects)) return false;
    pose_scene_at_playhead(s, window);
    if (timeline_keyed(s)) bake_edited_clip(s, window);
    save_animation(s);
    sync_track_rows(s);
    show_transport(s.ticks.playback.timing, transport_facts(s), s.display_panel);
    TW_INFO("timeline: pasted {} keys at {}", keys.size(), s.anim_time);
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

}  // namespace tarnwick::dopus
