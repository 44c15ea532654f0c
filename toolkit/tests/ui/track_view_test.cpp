// The dope sheet: visible rows under folds, key hits, the press and drag
// sequences of selection, marquee and key drags, scrolling, the tooltip text,
// which keys are painted, and the lanes and ruler rows taken from the rows
// above.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/ui/row_marks.h"
#include "tarnwick/ui/track_view.h"

namespace {

using namespace tarnwick::ui;

const Theme theme;

// 600 plot pixels from x = 132 over 0..4 s at 30 fps: x = 132 + 150 t.
// Rows are 26 pixels from y = 18; the view shows four of them.
struct Sheet {
    TrackView view;
    Sheet() {
        view.view_start = 0, view.view_end = 4;
        TrackRow cube;
        cube.name = u"Cube", cube.group = true, cube.target = 0;
        TrackRow position;
        position.name = u"Position", position.depth = 1, position.times = {1.0f, 1.0f + 2.0f / 150};
        TrackRow rotation;
        rotation.name = u"Rotation", rotation.depth = 1, rotation.times = {2.0f};
        rotation.kinds = {KeyKind::Breakdown};
        rotation.labels = {u"hit"};
        TrackRow camera;
        camera.name = u"Camera", camera.group = true, camera.target_kind = 2, camera.target = 0;
        camera.times = {3.0f};
        TrackRow lens;
        lens.name = u"Lens", lens.depth = 1, lens.times = {0.5f};
        view.rows = {cube, position, rotation, camera, lens};
        view.layout(theme, {0, 0, 732, 18 + 26 * 4});
    }
    static int32_t y_of(int32_t visible_position) { return 18 + 26 * visible_position + 13; }
};

}  // namespace

TEST(TrackView, FoldingHidesChannelRowsAndScrollStopsAtTheLastScreenful) {
    Sheet s;
    EXPECT_EQ(s.view.visible_rows(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(s.view.height(theme, 0), 26 * 5 + 18);
    EXPECT_TRUE(s.view.scroll(-5));
    EXPECT_EQ(s.view.scroll_rows, 1);  // five rows, four shown
    EXPECT_FALSE(s.view.scroll(-1));
    EXPECT_TRUE(s.view.scroll(3));
    EXPECT_EQ(s.view.scroll_rows, 0);

    s.view.on_press(5, Sheet::y_of(0));  // the Cube group's arrow
    EXPECT_TRUE(s.view.rows_changed);
    EXPECT_EQ(s.view.visible_rows(), (std::vector<int32_t>{0, 3, 4}));
    ASSERT_EQ(s.view.collapse_memo.size(), 1u);
    EXPECT_TRUE(s.view.collapse_memo[0].collapsed);
    EXPECT_EQ(s.view.height(theme, 0), 26 * 3 + 18);
    EXPECT_FALSE(s.view.scroll(-1));
    s.view.on_press(5, Sheet::y_of(0));
    EXPECT_EQ(s.view.collapse_memo.size(), 1u);  // the same target's entry is overwritten
    EXPECT_FALSE(s.view.collapse_memo[0].collapsed);
    s.view.on_press(60, Sheet::y_of(2));  // a name, not an arrow
    EXPECT_EQ(s.view.selected_row, 2);
}

TEST(TrackView, KeyHitsPickTheNearestWithinSevenPixels) {
    Sheet s;
    const int32_t y = Sheet::y_of(1);  // keys at x = 282 and 284
    struct Case {
        int32_t x;
        int32_t key;
    } cases[] = {{283, 0}, {284, 1}, {275, 0}, {274, -1}, {291, 1}, {292, -1}};
    for (const Case& c : cases) EXPECT_EQ(s.view.key_at(theme, c.x, y).key, c.key) << c.x;
    EXPECT_EQ(s.view.key_at(theme, 283, 10).key, -1);  // the ruler has no keys
}

TEST(TrackView, PressesAndDragsSelectAndMoveKeys) {
    Sheet s;
    TrackView& v = s.view;
    const int32_t y = Sheet::y_of(1);
    // An unselected key: the only selection, then a pending marquee that
    // waits for the pointer to move more than 3 pixels.
    v.on_press(282, y);
    EXPECT_EQ(v.selection, (std::vector<KeyRef>{{1, 0}}));
    EXPECT_TRUE(v.marquee_pending);
    v.on_drag(285, y + 3);
    EXPECT_EQ(v.selection, (std::vector<KeyRef>{{1, 0}}));
    v.on_drag(440, Sheet::y_of(2));  // now a marquee from an empty base over 1 s .. 2.05 s, rows 1-2
    EXPECT_EQ(v.selection, (std::vector<KeyRef>{{1, 0}, {1, 1}, {2, 0}}));
    EXPECT_EQ(v.end_key_drag(), 0.0f);
    EXPECT_FALSE(v.marquee_on);

    // A selected key drags the selection in whole frames.
    v.on_press(432, Sheet::y_of(2));  // the Rotation key at 2 s
    EXPECT_TRUE(v.key_drag);
    v.on_drag(434, Sheet::y_of(2));  // 0.4 of a frame
    EXPECT_EQ(v.drag_offset, 0.0f);
    v.on_drag(435, Sheet::y_of(2));  // 0.6 of a frame
    EXPECT_NEAR(v.drag_offset, 1.0f / 30, 1e-6);
    EXPECT_NEAR(v.end_key_drag(), 1.0f / 30, 1e-6);
    EXPECT_FALSE(v.key_drag);

    // Additive presses toggle keys; a removed key starts no drag.
    v.additive = true;
    v.on_press(432, Sheet::y_of(2));
    EXPECT_EQ(v.selection, (std::vector<KeyRef>{{1, 0}, {1, 1}}));
    EXPECT_FALSE(v.key_drag);
    v.on_press(432, Sheet::y_of(2));
    EXPECT_EQ(v.selection.size(), 3u);
    EXPECT_TRUE(v.key_drag);
    v.end_key_drag();

    // 8 pixels from a key is empty plot: an additive marquee keeps the selection.
    v.on_press(440, Sheet::y_of(2));
    EXPECT_TRUE(v.marquee_on);
    EXPECT_EQ(v.selection.size(), 3u);
    v.end_key_drag();
    // Empty space outside the plot clears the selection and scrubs.
    v.additive = false;
    v.selection_changed = false;
    v.on_press(282, 5);
    EXPECT_TRUE(v.selection.empty());
    EXPECT_TRUE(v.selection_changed);
    EXPECT_TRUE(v.playhead_changed);
    EXPECT_FLOAT_EQ(v.playhead, 1.0f);
}

TEST(TrackView, TooltipTextAndAnchors) {
    Sheet s;
    TrackView& v = s.view;
    EXPECT_TRUE(v.on_hover(432, Sheet::y_of(2)));
    EXPECT_EQ(v.hover_text(), u"Rotation: frame 60, Breakdown, hit");
    EXPECT_FALSE(v.on_hover(432, Sheet::y_of(2)));
    int32_t x = 0, y = 0;
    ASSERT_TRUE(v.key_anchor(2, 0, x, y));
    EXPECT_EQ(x, 432);
    EXPECT_EQ(y, Sheet::y_of(2));
    v.scroll(-1);
    EXPECT_FALSE(v.key_anchor(0, 0, x, y));  // no such key
    EXPECT_TRUE(v.on_leave());
    EXPECT_FALSE(v.on_leave());
    EXPECT_TRUE(v.hover_text().empty());
}

TEST(TrackView, CrowdedKeysArePaintedOnceUnlessSelectedOrLabelled) {
    Sheet s;
    TrackView& v = s.view;
    v.rows[1].times = {1.0f, 1.001f, 1.002f};  // one pixel column
    auto diamonds = [&] {
        DrawList list;
        Canvas canvas = Canvas::recording(&list, 800, 200);
        PaintOutput out;
        v.paint(canvas, theme, PaintState{}, out);
        int n = 0;
        for (const DrawCommand& c : list.commands) n += c.kind == uint8_t(DrawKind::Diamond);
        return n;
    };
    EXPECT_EQ(diamonds(), 3);  // rows 1, 2 and 3 each draw one
    v.set_selection({{1, 2}, {1, 2}});
    EXPECT_EQ(v.selection.size(), 1u);
    EXPECT_EQ(diamonds(), 4);
}

// Lanes alike over rows known alike are taken from the lane above: the
// bytes and the names' runs must be those of lanes each painted for itself,
// whatever breaks the likeness (a hovered, selected, labelled or grouped
// lane, other keys, a clip cutting the lanes, a scrolled view, the
// scrollbar's thumb).
TEST(TrackView, LanesOverRowsKnownAlikePaintAsEachLaneAlone) {
    constexpr int32_t kW = 760, kH = 460;
    auto channels = [](int32_t count) {
        std::vector<TrackRow> rows;
        for (int32_t c = 0; c < count; ++c) {
            TrackRow r;
            r.name = u"bone " + std::u16string(1, char16_t(u'A' + c % 26));
            r.depth = 1;
            for (int32_t k = 0; k < 12; ++k) r.times.push_back(float(k) * 0.3f);
            rows.push_back(std::move(r));
        }
        return rows;
    };
    struct Case {
        const char* name;
        std::function<void(TrackView&)> change;
        Rect clip{-kNoClip, -kNoClip, kNoClip, kNoClip};
        // Drawn under the view at the canvas's origin (o, o).
        std::function<void(Canvas&, int32_t o)> under = [](Canvas&, int32_t) {};
    };
    const std::vector<Case> cases = {
        {"all lanes alike", [](TrackView&) {}},
        {"a hovered lane", [](TrackView& v) { v.hover_row = 5; }},
        {"a hovered key", [](TrackView& v) { v.hover_key = {6, 3}; }},
        {"a selected key", [](TrackView& v) { v.set_selection({{4, 2}}); }},
        {"a labelled key", [](TrackView& v) { v.rows[7].labels = {u"", u"hit"}; }},
        {"a group lane", [](TrackView& v) { v.rows[3].group = true, v.rows[3].depth = 0; }},
        {"a lane of other keys", [](TrackView& v) { v.rows[8].times = {0.5f, 1.5f}; }},
        {"a lane of other kinds", [](TrackView& v) { v.rows[9].kinds = {KeyKind::Breakdown}; }},
        {"a lane without its band", [](TrackView& v) { v.rows[10].depth = 0; }},
        {"scrolled", [](TrackView& v) { v.scroll_rows = 37; }},
        {"clipped through a lane", [](TrackView&) {}, Rect{0, 0, kW, 150}},
        {"clipped left of the keys", [](TrackView&) {}, Rect{0, 0, 400, kH}},
        // The ruler spans rows 20..37 from the origin: major ticks from
        // row 23, minor ones from row 34.
        {"clipped through the major ticks", [](TrackView&) {}, Rect{0, 0, kW, 30}},
        {"clipped through the minor ticks", [](TrackView&) {}, Rect{0, 36, kW, kH}},
        {"clipped to one row of ticks", [](TrackView&) {}, Rect{0, 35, kW, 36}},
        {"clipped across the ruler", [](TrackView&) {}, Rect{180, 0, 520, kH}},
        {"a major ticks' row unlike the one above", [](TrackView&) {}, Rect{-kNoClip, -kNoClip, kNoClip, kNoClip},
         [](Canvas& c, int32_t o) { c.blend(o + 300, o + 28, rgb(0xFFFFFF, 1.0f), 0.5f); }},
        {"a minor ticks' row unlike the one above", [](TrackView&) {}, Rect{-kNoClip, -kNoClip, kNoClip, kNoClip},
         [](Canvas& c, int32_t o) { c.blend(o + 700, o + 36, rgb(0xFFFFFF, 1.0f), 0.5f); }},
        {"zoomed out (no minor ticks)", [](TrackView& v) { v.view_end = 40.0f; }},
    };
    for (const Case& c : cases)
        for (const int32_t origin : {0, 5}) {
            SCOPED_TRACE(std::string(c.name) + ", origin " + std::to_string(origin));
            TrackView v;
            v.rows = channels(60);
            v.view_start = -0.1f, v.view_end = 3.6f;
            v.layout(theme, {16 + origin, 20 + origin, kW - 12 + origin, kH - 8 + origin});
            c.change(v);
            auto paint = [&](bool marks, PaintOutput& out) {
                std::vector<uint8_t> px(size_t(kW) * kH * 4, 30);
                Canvas canvas = Canvas::over(px.data(), kW, kH, origin, origin);
                canvas.clip = c.clip;
                std::optional<RowMarksScope> scope;
                if (marks) scope.emplace(canvas);
                canvas.fill_rect({origin, origin, kW + origin, kH + origin}, 10, rgb(0x141518, 0.88f));
                c.under(canvas, origin);
                v.paint(canvas, theme, PaintState{}, out);
                return px;
            };
            PaintOutput alone, taken;
            const std::vector<uint8_t> want = paint(false, alone), got = paint(true, taken);
            size_t first = 0;
            while (first < want.size() && want[first] == got[first]) ++first;
            EXPECT_EQ(first, want.size()) << "first differing pixel " << (first / 4) % kW << ", " << first / 4 / kW;
            ASSERT_EQ(alone.runs.size(), taken.runs.size());
            for (size_t i = 0; i < alone.runs.size(); ++i) {
                EXPECT_EQ(alone.runs[i].text, taken.runs[i].text);
                EXPECT_EQ(alone.runs[i].y0, taken.runs[i].y0);
                EXPECT_EQ(alone.runs[i].clip.y1, taken.runs[i].clip.y1);
            }
        }
}
