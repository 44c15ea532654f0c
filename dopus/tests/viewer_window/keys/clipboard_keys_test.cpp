// The window's own clipboard keys in a model pane: Ctrl+C copies the picked
// object, Ctrl+V pastes it beside the copied box one box width and a
// little more further per paste and picks the copy, Ctrl+D duplicates the
// picked object; each landed paste is one undo step. Keys the clipboard
// does not take go on to the next handler; the system clipboard is never
// touched. Grouping the picked objects makes one group that moves them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_rows.h"
#include "tarnwick/ui/track_view.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/keys/keyboard.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/scene_edits/clipboard_keys.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr UINT kC = 0x43, kV = 0x56, kD = 0x44;

// The thread's view of the Ctrl key, as GetKeyState reads it.
void hold_ctrl(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

bool settled_with(const ViewerState& s, size_t objects) {
    return s.objects.size() == objects && !composition_in_flight(s) && s.scene.nodes.size() == objects;
}

// The system clipboard's sequence number: unchanged means nothing was put
// on it.
DWORD system_clipboard_serial() { return GetClipboardSequenceNumber(); }

TEST(ClipboardKeys, KeysTheClipboardDoesNotTakeGoOn) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    const struct {
        const char* what;
        bool ctrl;
        UINT key;
        int32_t picked;
    } cases[] = {
        {"C without Ctrl", false, kC, 1},
        {"another letter", true, 0x58, 1},
        {"C with nothing picked", true, kC, -1},
        {"V before any copy", true, kV, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hold_ctrl(c.ctrl);
        s.pointer.picked_object = c.picked;
        EXPECT_FALSE(handle_clipboard_keys(s, v.w, c.key));
    }
    // Without scene editing (a picture) even Ctrl+D is not taken.
    hold_ctrl(true);
    s.content_kind = ContentKind::picture;
    s.pointer.picked_object = 1;
    EXPECT_FALSE(handle_clipboard_keys(s, v.w, kD));
    hold_ctrl(false);
    EXPECT_EQ(s.objects.size(), 2u);
}

TEST(ClipboardKeys, CopyPasteTwiceAndDuplicateAreFourUndoSteps) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    const DWORD serial = system_clipboard_serial();
    hold_ctrl(true);
    s.pointer.picked_object = 1;
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kC));
    EXPECT_EQ(s.panel_notice, "Copied. Ctrl+V puts it in the scene.");
    EXPECT_EQ(s.clipboard.paste_count, 0);
    ASSERT_EQ(s.clipboard.copied_objects.size(), 1u);
    EXPECT_NEAR(s.clipboard.copied_bounds.max_x - s.clipboard.copied_bounds.min_x, 1.0f, 1e-5f);
    // Two pastes: 1.15 and 2.3 box widths to the right, each copy picked.
    for (int32_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(handle_clipboard_keys(s, v.w, kV));
        ASSERT_TRUE(pump_until([&] { return settled_with(s, size_t(2 + n)); }, 20000)) << s.objects.size();
        EXPECT_EQ(s.clipboard.paste_count, n);
        EXPECT_EQ(s.pointer.picked_object, 1 + n);
        EXPECT_NEAR(s.objects[size_t(1 + n)].t.x, 1.15f * float(n), 1e-5f);
        EXPECT_EQ(s.objects[size_t(1 + n)].path, L"b.obj");
        EXPECT_EQ(s.panel_notice, "Duplicated, and the copy is picked.");
    }
    EXPECT_NE(s.objects[2].effective_name(), s.objects[3].effective_name());
    // Ctrl+D: the picked copy (object 3) once more, beside it.
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kD));
    ASSERT_TRUE(pump_until([&] { return settled_with(s, 5); }, 20000)) << s.objects.size();
    EXPECT_NEAR(s.objects[4].t.x, 2.3f + 1.15f, 1e-4f);
    EXPECT_EQ(s.pointer.picked_object, 4);
    EXPECT_EQ(s.clipboard.paste_count, 2) << "a duplicate is not a paste of the clipboard";
    hold_ctrl(false);
    EXPECT_EQ(s.undo_steps.size(), 3u);
    // A new copy restarts the paste count.
    hold_ctrl(true);
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kC));
    EXPECT_EQ(s.clipboard.paste_count, 0);
    hold_ctrl(false);
    for (size_t left = 4; left >= 2; --left) {
        ASSERT_TRUE(undo_step(s, v.w));
        ASSERT_TRUE(pump_until([&] { return settled_with(s, left); }, 20000)) << s.objects.size();
    }
    EXPECT_EQ(system_clipboard_serial(), serial) << "the system clipboard was written";
}

TEST(ClipboardKeys, APieceCopiesItsFileObjectWithTheOtherPiecesHidden) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    SceneObjectSource piece_a, piece_b;
    piece_a.name = "part a";
    piece_a.piece = 1, piece_a.piece_index = 0;
    piece_b.name = "part b";
    piece_b.piece = 1, piece_b.piece_index = 1;
    s.objects.push_back(piece_a);
    s.objects.push_back(piece_b);
    s.pointer.picked_object = 3;
    const PickedCopy copy = collect_picked_objects(s);
    ASSERT_EQ(copy.objects.size(), 3u);
    EXPECT_EQ(copy.objects[0].path, L"b.obj");
    EXPECT_EQ(copy.objects[0].parent, -1);
    EXPECT_TRUE(copy.objects[1].hidden) << "the piece not picked";
    EXPECT_FALSE(copy.objects[2].hidden) << "the picked piece";
    EXPECT_EQ(copy.objects[2].piece, 0) << "links relative to the copy";
}

TEST(Grouping, TwoPickedObjectsMakeOneGroupAndOneIsRefused) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    const std::vector<int64_t> one = {1};
    const std::vector<SceneObjectSource> before = s.objects;
    EXPECT_EQ(group_objects(s, v.w, std::vector<int64_t>{7}, "Group"), -1);
    EXPECT_EQ(s.objects.size(), before.size()) << "a refused group left the list changed";
    EXPECT_EQ(s.panel_notice, "Those models could not be put in one scene.");
    group_picked_objects(s, v.w);  // the panel has nothing selected
    EXPECT_EQ(s.panel_notice, "Pick two or more rows to group them - hold Ctrl to add to what is picked.");
    const int32_t group = group_objects(s, v.w, std::vector<int64_t>{0, 1}, "Group");
    ASSERT_EQ(group, 2);
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    EXPECT_TRUE(s.objects[2].is_group);
    EXPECT_EQ(s.objects[2].name, "Group");
    EXPECT_EQ(s.objects[0].parent, 2);
    EXPECT_EQ(s.objects[1].parent, 2);
    EXPECT_EQ(s.pointer.picked_object, 2);
    EXPECT_EQ(s.panel_notice, "Grouped. Moving the group moves them all.");
    EXPECT_EQ(s.undo_steps.size(), 1u);

    // Ungrouping a moved group: the members stand where they stood, under
    // the group's parent, and nothing is left picked.
    s.objects[2].t = {2, 0, 0};
    EXPECT_FALSE(ungroup_object(s, v.w, 0)) << "a model is not a group";
    EXPECT_FALSE(ungroup_object(s, v.w, 9));
    ASSERT_TRUE(ungroup_object(s, v.w, 2));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    ASSERT_EQ(s.objects.size(), 2u);
    for (const SceneObjectSource& o : s.objects) {
        EXPECT_EQ(o.parent, -1) << o.name;
        EXPECT_NEAR(o.t.x, 2, 1e-5f) << o.name;
    }
    EXPECT_EQ(s.pointer.picked_object, -1);
    ASSERT_EQ(s.composition.dissolved_groups.size(), 1u) << "the dissolved group is remembered once adopted";
    EXPECT_EQ(s.composition.dissolved_groups.back().name, "Group");
    EXPECT_TRUE(s.composition.dissolved_groups.back().is_group);
}

TEST(Grouping, OnlyTheSixteenNewestDissolvedGroupsAreKept) {
    std::deque<SceneObjectSource> kept;
    for (int i = 0; i < 20; ++i) {
        SceneObjectSource group;
        group.is_group = true;
        group.name = "Group " + std::to_string(i);
        remember_dissolved_group(kept, std::move(group));
        ASSERT_EQ(kept.size(), std::min<size_t>(size_t(i) + 1, kDissolvedGroupsKept)) << i;
    }
    EXPECT_EQ(kept.front().name, "Group 4") << "the oldest go first";
    EXPECT_EQ(kept.back().name, "Group 19");
}

}  // namespace

namespace {

// Position-x keys of object 0 at 1 s (value 1) and 2 s (value 3), on the
// docked timeline's rows.
void key_object_zero(ViewerState& s) {
    Track track;
    Curve x;
    x.target_kind = 1, x.target_index = 0, x.channel = 0;
    CurveKey k;
    k.time = 1, k.value = 1;
    x.set_key(k);
    k.time = 2, k.value = 3;
    x.set_key(k);
    track_curves(track).push_back(x);
    s.animation.tracks = {track};
    s.animation.objects = {"a.obj", "b.obj"};
    ::tarnwick::ui::TrackNames names;
    names.objects = {u"a.obj", u"b.obj"};
    DisplayPanel& p = s.display_panel;
    ASSERT_NE(p.tc.tracks, nullptr);
    p.tc.tracks->rows = ::tarnwick::ui::build_track_rows(s.animation.tracks, names);
    ASSERT_EQ(p.tc.tracks->rows.size(), 2u) << "the object's row and its Position row";
    p.timeline_docked = true;
}

const Curve* curve_of(const ViewerState& s, int32_t object) {
    for (const Track& t : s.animation.tracks)
        for (const Curve& c : track_curves(t))
            if (c.target_kind == 1 && int32_t(c.target_index) == object && c.channel == 0) return &c;
    return nullptr;
}

}  // namespace

// Ctrl+C with keys selected on the timeline copies keys, not the picked
// object; Ctrl+V writes them at the playhead onto the picked object when
// they are all another object's; a later copy of an object switches Ctrl+V
// back to objects.
TEST(ClipboardKeys, TimelineKeysCopyAndPasteOntoThePickedObject) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    key_object_zero(s);
    DisplayPanel& p = s.display_panel;
    hold_ctrl(true);

    s.pointer.picked_object = 0;
    EXPECT_FALSE(copy_keys(s.clipboard, selected_keys(s))) << "nothing selected on the rows";
    p.tc.tracks->selection = {{1, 0}, {1, 1}, {0, 1}};  // the group row's second key names the same key
    p.timeline_docked = false;
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kC)) << "the object copy";
    EXPECT_FALSE(s.clipboard.holds_keys) << "keys off the docked timeline are not copied";
    p.timeline_docked = true;
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kC));
    ASSERT_TRUE(s.clipboard.holds_keys);
    ASSERT_EQ(s.clipboard.copied_keys.size(), 2u) << "one copy per document key";
    EXPECT_FLOAT_EQ(s.clipboard.copied_keys[0].key.time, 0.0f);
    EXPECT_FLOAT_EQ(s.clipboard.copied_keys[1].key.time, 1.0f);

    s.pointer.picked_object = 1;
    s.anim_time = 0.5;
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kV));
    const Curve* pasted = curve_of(s, 1);
    ASSERT_NE(pasted, nullptr) << "object 1 got the keys";
    ASSERT_EQ(pasted->keys.size(), 2u);
    EXPECT_FLOAT_EQ(pasted->keys[0].time, 0.5f);
    EXPECT_FLOAT_EQ(pasted->keys[1].time, 1.5f);
    EXPECT_FLOAT_EQ(pasted->keys[1].value, 3.0f);
    EXPECT_EQ(curve_of(s, 0)->keys.size(), 2u) << "object 0's own keys unchanged";
    // The docked rows follow the document, narrowed to the picked object.
    ASSERT_EQ(p.tc.tracks->rows.size(), 2u);
    for (const ::tarnwick::ui::TrackRow& r : p.tc.tracks->rows) {
        EXPECT_EQ(r.target, 1);
        EXPECT_EQ(r.times.size(), 2u) << "the pasted keys";
    }
    EXPECT_EQ(s.objects.size(), 2u) << "no object was pasted";

    // Picked on the keys' own object: they go back into its own curve.
    s.pointer.picked_object = 0;
    s.anim_time = 4;
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kV));
    EXPECT_EQ(curve_of(s, 0)->keys.size(), 4u);

    // An object copied after them: Ctrl+V pastes objects again.
    p.tc.tracks->selection.clear();
    s.pointer.picked_object = 1;
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kC));
    EXPECT_FALSE(s.clipboard.holds_keys);
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kV));
    ASSERT_TRUE(pump_until([&] { return settled_with(s, 3); }, 20000)) << s.objects.size();
    hold_ctrl(false);
}

TEST(ClipboardKeys, TheTargetOfPastedKeys) {
    using ::tarnwick::ui::KeyCopy;
    KeyCopy o2, o3, cam;
    o2.target = 2;
    o3.target = 3;
    cam.target_kind = 2, cam.target = 0;
    const std::vector<KeyCopy> one{o2, o2}, two{o2, o3}, with_camera{o2, cam};
    const struct {
        const char* what;
        const std::vector<KeyCopy>* keys;
        int32_t picked, count, target;
    } cases[] = {
        {"one object's keys onto another", &one, 5, 8, 5},
        {"onto their own object", &one, 2, 8, -1},
        {"nothing picked", &one, -1, 8, -1},
        {"picked past the parts", &one, 8, 8, -1},
        {"two objects' keys", &two, 5, 8, -1},
        {"with a camera's", &with_camera, 5, 8, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(key_paste_target(*c.keys, c.picked, c.count), c.target) << c.what;
}

namespace {

// The docked timeline's layout at the window's client size, as a frame
// lays it out.
void lay_out_frame(HiddenViewer& v) {
    RECT client{};
    GetClientRect(v.w, &client);
    v.s.display_panel.layout(client.right, client.bottom);
}

void click_at(HWND w, int32_t x, int32_t y) {
    send_move(w, 0, x, y);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
}

// Pixels of the window's composed frame inside `r` within 24 of the colour
// in each channel.
int32_t pixels_near(HiddenViewer& v, const ::tarnwick::ui::Rect& r, int32_t red, int32_t green, int32_t blue) {
    RECT client{};
    GetClientRect(v.w, &client);
    if (!compose_pane_frame(v.s, v.w, client.right, client.bottom, GetTickCount64())) return -1;
    const OffscreenDC& b = v.s.pane_dcs[0];
    if (!b.bits || b.width != client.right) return -1;
    const auto* px = static_cast<const uint8_t*>(b.bits);
    int32_t n = 0;
    for (int32_t y = std::max(0, r.y0); y < std::min(b.height, r.y1); ++y)
        for (int32_t x = std::max(0, r.x0); x < std::min(b.width, r.x1); ++x) {
            const uint8_t* p = px + (size_t(y) * size_t(b.width) + size_t(x)) * 4;
            if (std::abs(p[2] - red) < 24 && std::abs(p[1] - green) < 24 && std::abs(p[0] - blue) < 24) ++n;
        }
    return n;
}

// A key as the system delivers it to the window, Ctrl held.
void ctrl_key(HWND w, UINT key) {
    hold_ctrl(true);
    SendMessageW(w, WM_KEYDOWN, key, 1);
    SendMessageW(w, WM_KEYUP, key, LPARAM(0xC0000001u));
    hold_ctrl(false);
}

}  // namespace

// The docked timeline of a real window, driven by the messages the system
// sends: its rows come from the document, a click picks a key on them,
// Ctrl+C copies it, a click on the ruler moves the playhead and Ctrl+V
// writes the key there; the rows show the pasted key and no object was
// pasted.
TEST(ClipboardKeys, AKeyPickedOnTheDockedTimelineCopiesAndPastesThroughTheWindow) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Track track;
    Curve x;
    x.target_kind = 1, x.target_index = 0, x.channel = 0;
    CurveKey k;
    k.time = 1, k.value = 1;
    x.set_key(k);
    k.time = 2, k.value = 3;
    x.set_key(k);
    track_curves(track).push_back(x);
    s.animation.tracks = {track};
    DisplayPanel& p = s.display_panel;
    p.set_keyed_tracks(true);
    ASSERT_TRUE(p.available(511));
    p.toggle_popup(511);
    lay_out_frame(v);
    ASSERT_TRUE(p.timeline_docked);
    ::tarnwick::ui::TrackView* view = p.tc.tracks;
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->rect.empty());
    // The window's first panel input fills the rows.
    const int32_t name_x = view->rect.x0 + 8, name_y = view->rect.y1 - 4;
    click_at(v.w, name_x, name_y);
    lay_out_frame(v);
    ASSERT_EQ(view->rows.size(), 2u) << "the object's row and its Position row";
    const int32_t channel = view->rows[0].group ? 1 : 0;
    ASSERT_EQ(view->rows[size_t(channel)].times, (std::vector<float>{1, 2}));

    int32_t kx = 0, ky = 0;
    ASSERT_TRUE(view->key_anchor(channel, 1, kx, ky)) << "the key at 2 s is off screen";
    click_at(v.w, kx, ky);
    ASSERT_EQ(view->selection, (std::vector<::tarnwick::ui::KeyRef>{{channel, 1}}));
    ctrl_key(v.w, kC);
    ASSERT_TRUE(s.clipboard.holds_keys) << "Ctrl+C did not copy the picked key";
    ASSERT_EQ(s.clipboard.copied_keys.size(), 1u);

    // The playhead to 3 s on the ruler.
    const ::tarnwick::ui::Rect ruler = view->ruler_rect();
    const int32_t rx = view->x_of(*view->layout_theme, 3.0f);
    ASSERT_TRUE(rx >= ruler.x0 && rx < ruler.x1) << "3 s is off the ruler";
    click_at(v.w, rx, (ruler.y0 + ruler.y1) / 2);
    ASSERT_NEAR(s.anim_time, 3.0, 1.0 / 30) << "the ruler click did not move the playhead";
    const double at_time = s.anim_time;
    const DWORD serial = GetClipboardSequenceNumber();
    ctrl_key(v.w, kV);
    const Curve* pasted = curve_of(s, 0);
    ASSERT_NE(pasted, nullptr);
    ASSERT_EQ(pasted->keys.size(), 3u) << "Ctrl+V did not paste the key";
    EXPECT_FLOAT_EQ(pasted->keys[2].time, float(at_time));
    EXPECT_FLOAT_EQ(pasted->keys[2].value, 3.0f);
    EXPECT_EQ(view->rows[size_t(channel)].times.size(), 3u) << "the rows do not show the pasted key";
    EXPECT_EQ(s.objects.size(), 2u) << "an object was pasted";
    EXPECT_FALSE(composition_in_flight(s));
    EXPECT_EQ(GetClipboardSequenceNumber(), serial) << "the system clipboard was written";

    // Pasted onto the other box, the key moves it in the pane at once.
    set_picked_index(s.pointer, s.scene_tree_state, 1);
    const uint64_t before = node_matrix_hash(s.scene);
    ctrl_key(v.w, kV);
    const Curve* other = curve_of(s, 1);
    ASSERT_NE(other, nullptr) << "the key did not go onto the picked box";
    EXPECT_EQ(other->keys.size(), 1u);
    EXPECT_NE(node_matrix_hash(s.scene), before) << "the pasted key did not pose the box";
}

// The graph of the docked timeline in a real window: showing it fills its
// rows with the curves of the first keyed part (nothing picked), named and
// coloured by channel; picking the other box shows that box's curve; a key
// clicked on the graph is what Ctrl+C copies; dragging a key up writes the
// new value into the document.
TEST(ClipboardKeys, TheGraphShowsThePickedPartsCurvesAndItsEditsReachTheDocument) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    SetWindowPos(v.w, nullptr, 0, 0, 1280, 800, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Track track;
    const auto keyed = [](int32_t object, uint8_t channel, std::initializer_list<std::pair<float, float>> keys) {
        Curve c;
        c.target_kind = 1, c.target_index = uint32_t(object), c.channel = channel;
        for (const auto& [t, value] : keys) {
            CurveKey k;
            k.time = t, k.value = value;
            c.set_key(k);
        }
        return c;
    };
    track_curves(track) = {keyed(0, 0, {{1, 1}, {2, 3}}), keyed(1, 1, {{2, 5}}), keyed(0, 4, {{1, 10}})};
    s.animation.tracks = {track};
    DisplayPanel& p = s.display_panel;
    p.set_keyed_tracks(true);
    p.toggle_popup(511);
    lay_out_frame(v);
    ASSERT_TRUE(p.timeline_docked);
    ASSERT_NE(p.tc.graph, nullptr);
    ::tarnwick::ui::CurveView* graph = p.tc.curves;
    ASSERT_NE(graph, nullptr);
    s.pointer.picked_object = -1;
    click_at(v.w, (p.tc.graph->rect.x0 + p.tc.graph->rect.x1) / 2, (p.tc.graph->rect.y0 + p.tc.graph->rect.y1) / 2);
    lay_out_frame(v);
    ASSERT_TRUE(p.motion.graph_shown) << "the Graph button did not show the graph";
    ASSERT_EQ(graph->curves.size(), 2u) << "the first keyed part's two curves";
    EXPECT_EQ(graph->curves[0].name, u"Position X");
    EXPECT_EQ(graph->curves[0].colour.r, 232);
    EXPECT_EQ(graph->curves[1].name, u"Rotation Y");
    EXPECT_EQ(graph->curves[1].colour.g, 214);
    EXPECT_EQ(graph->curves[1].curve.keys.size(), 1u);
    // The window paints the X curve: its red in the graph's plot.
    EXPECT_GT(pixels_near(v, graph->plot_rect(), 232, 72, 88), 20) << "the graph paints no curve";

    set_picked_index(s.pointer, s.scene_tree_state, 1);
    sync_track_rows(s);
    ASSERT_EQ(graph->curves.size(), 1u) << "the picked box's curve";
    EXPECT_EQ(graph->curves[0].name, u"Position Y");
    EXPECT_EQ(graph->curves[0].curve.target_index, 1u);

    set_picked_index(s.pointer, s.scene_tree_state, 0);
    sync_track_rows(s);
    ASSERT_EQ(graph->curves.size(), 2u);
    lay_out_frame(v);
    ASSERT_NE(graph->layout_theme, nullptr);
    int32_t kx = 0, ky = 0;
    ASSERT_TRUE(graph->pick_anchor(*graph->layout_theme, 0, 1, -1, kx, ky));
    click_at(v.w, kx, ky);
    ASSERT_EQ(graph->selection.size(), 1u) << "the click did not pick the key on the graph";
    ctrl_key(v.w, kC);
    ASSERT_TRUE(s.clipboard.holds_keys) << "Ctrl+C did not copy the graph's key";
    ASSERT_EQ(s.clipboard.copied_keys.size(), 1u);
    EXPECT_FLOAT_EQ(s.clipboard.copied_keys[0].key.value, 3.0f);
    EXPECT_EQ(s.clipboard.copied_keys[0].channel_type, 0);

    // The key at 2 s dragged up: its value rises in the document.
    ASSERT_TRUE(graph->pick_anchor(*graph->layout_theme, 0, 1, -1, kx, ky));
    send_move(v.w, 0, kx, ky);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(kx, ky));
    for (int32_t dy = 4; dy <= 40; dy += 4) send_move(v.w, MK_LBUTTON, kx, ky - dy);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(kx, ky - 40));
    const Curve* moved = curve_of(s, 0);
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->keys.size(), 2u);
    EXPECT_GT(moved->keys[1].value, 3.0f) << "the drag on the graph did not reach the document";
    EXPECT_FLOAT_EQ(moved->keys[0].value, 1.0f);
    EXPECT_FALSE(graph->edited);
    EXPECT_FLOAT_EQ(graph->curves[0].curve.keys[1].value, moved->keys[1].value) << "the graph shows the new value";
}
