// The timeline widgets' shared time axis: pixels and times, snapping, frame
// labels, zoom, pan and fit, the preview-range handles, the ruler's steps
// and what the backdrop, ruler and playhead record.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/ui/time_axis.h"

namespace {

using namespace tarnwick::ui;

// A plot 600 pixels wide from x = 100, under an 18-pixel ruler.
class TestAxis : public TimeAxis {
public:
    Rect plot_rect() const override { return {100, 18, 700, 118}; }
    Rect ruler_rect() const override { return {100, 0, 700, 18}; }
    Rect scrub_rect() const override { return {100, 0, 700, 118}; }
    using TimeAxis::scrub_to;
};

const Theme theme;

}  // namespace

TEST(TimeAxis, TimesPixelsSnapAndLabels) {
    TestAxis a;
    a.view_start = 0, a.view_end = 4;
    EXPECT_EQ(a.x_of(theme, 2), 400);
    EXPECT_EQ(a.x_of(theme, -1), -50);
    EXPECT_FLOAT_EQ(a.time_at(theme, 250), 1);
    EXPECT_FLOAT_EQ(a.snap(1.02f), 1.0f + 1.0f / 30);
    a.fps = 0;
    EXPECT_FLOAT_EQ(a.snap(1.02f), 1.02f);  // no frames, no snapping
    a.fps = 24;
    EXPECT_EQ(a.frame_label(-3725.0f / 24), u"-3725");
    a.timecode = true;
    EXPECT_EQ(a.frame_label(-3725.0f / 24), u"-02:35:05");
    a.view_end = a.view_start;  // an empty window maps everything to the left edge
    EXPECT_EQ(a.x_of(theme, 3), 100);
}

TEST(TimeAxis, ZoomPanAndFit) {
    TestAxis a;
    a.view_start = 0, a.view_end = 4;
    // Zooming about x = 250 (1 s) keeps 1 s under the pointer.
    EXPECT_FLOAT_EQ(a.zoom_about(theme, 250, 2), 0.5f);
    EXPECT_FLOAT_EQ(a.view_start, 0.5f);
    EXPECT_FLOAT_EQ(a.view_end, 2.5f);
    for (int i = 0; i < 100; ++i) a.zoom_about(theme, 400, 1.25f);
    EXPECT_NEAR(a.view_end - a.view_start, 4.0f / 30, 1e-6);  // four frames
    for (int i = 0; i < 200; ++i) a.zoom_about(theme, 400, 0.8f);
    EXPECT_NEAR(a.view_end - a.view_start, 1200, 1e-3);
    EXPECT_EQ(a.zoom_about(theme, 400, 0), 0);

    a.view_start = 0, a.view_end = 6;
    a.pan_by(theme, 100);  // dragging right shows earlier times
    EXPECT_FLOAT_EQ(a.view_start, -1);
    EXPECT_FLOAT_EQ(a.view_end, 5);

    a.range_start = a.range_end = 2;  // an empty range: 0.03 of one frame each side
    a.fit_range();
    EXPECT_NEAR(a.view_start, 2 - 0.001, 1e-6);
    EXPECT_NEAR(a.view_end, 2 + 0.001, 1e-6);
    EXPECT_TRUE(a.is_fitted());
    a.pan_by(theme, 1);  // a thirtieth of a millisecond: still the fitted window
    EXPECT_TRUE(a.is_fitted());
    a.pan_by(theme, 100);
    EXPECT_FALSE(a.is_fitted());
}

TEST(TimeAxis, PreviewHandlesStayInTheRangeAndAFrameApart) {
    TestAxis a;
    a.view_start = 0, a.view_end = 4;
    a.preview_on = true;
    a.preview_start = 1, a.preview_end = 3;  // x = 250 and 550
    EXPECT_FALSE(a.press_range_handle(theme, 256, 5));  // 6 pixels away
    EXPECT_FALSE(a.press_range_handle(theme, 250, 18));  // below the ruler
    ASSERT_TRUE(a.press_range_handle(theme, 254, 5));
    EXPECT_EQ(a.range_drag, -1);
    ASSERT_TRUE(a.drag_range_handle(theme, 690));  // past the end handle
    EXPECT_NEAR(a.preview_start, 3 - 1.0f / 30, 1e-6);
    EXPECT_TRUE(a.range_changed);
    ASSERT_TRUE(a.press_range_handle(theme, 548, 5));
    EXPECT_EQ(a.range_drag, 1);
    a.drag_range_handle(theme, 2000);  // past the file's range
    EXPECT_FLOAT_EQ(a.preview_end, 4);
    a.preview_on = false;
    EXPECT_FALSE(a.press_range_handle(theme, 548, 5));
    EXPECT_EQ(a.range_drag, 0);
    EXPECT_FALSE(a.drag_range_handle(theme, 300));

    a.fps = 0;  // no frames: handles move freely, one "frame" is a second
    a.preview_on = true;
    a.preview_start = 1, a.preview_end = 3;
    ASSERT_TRUE(a.press_range_handle(theme, 550, 5));
    a.drag_range_handle(theme, 251);
    EXPECT_FLOAT_EQ(a.preview_end, 2);
}

TEST(TimeAxis, RulerSteps) {
    struct Case {
        float pixels_per_frame, fps;
        bool timecode;
        int32_t major, minor;
    } cases[] = {
        {5.0f, 30, false, 10, 2},     // 600 pixels over 4 s
        {0.2f, 30, false, 500, 100},  // over 100 s
        {0.5f, 24, true, 96, 48},     // whole seconds: 24 x 4
        {44.0f, 30, false, 1, 0},
        {22.0f, 30, false, 2, 1},
        {9.0f, 30, false, 5, 1},
        {0.0001f, 30, false, 10000, 2000},
    };
    for (const Case& c : cases) {
        const RulerSteps s = ruler_steps(c.pixels_per_frame, c.fps, c.timecode);
        EXPECT_EQ(s.major, c.major) << c.pixels_per_frame;
        EXPECT_EQ(s.minor, c.minor) << c.pixels_per_frame;
    }
}

TEST(TimeAxis, PaintRecordsTicksLabelsAndThePlayhead) {
    TestAxis a;
    a.view_start = 0, a.view_end = 4;  // 5 pixels a frame: majors every 10 frames
    a.playhead = 2;                     // x = 400
    DrawList list;
    Canvas canvas = Canvas::recording(&list, 800, 200);
    PaintOutput out;
    a.paint_ruler(canvas, theme, out, true);
    int majors = 0, minors = 0;
    for (const DrawCommand& c : list.commands) {
        if (c.rect.y0 == 3) ++majors;
        if (c.rect.y0 == 14) ++minors;
    }
    EXPECT_EQ(majors, 13);  // frames 0, 10, ... 120
    EXPECT_EQ(minors, 48);  // every 2 frames between them
    // Labels keep clear of the playhead (frames 50 and 60 lie within
    // reach of x = 400) and of the plot's right edge (frame 120).
    std::vector<std::u16string> labels;
    for (const TextRun& r : out.runs) labels.push_back(r.text);
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"0", u"10", u"20", u"30", u"40", u"70", u"80", u"90", u"100",
                                                   u"110"}));

    list.commands.clear();
    out.runs.clear();
    a.enabled = false;
    a.paint_playhead_if_shown(canvas, theme, out);  // not laid out yet: nothing
    EXPECT_TRUE(list.commands.empty());
    a.rect = {100, 0, 700, 118};
    a.paint_playhead_if_shown(canvas, theme, out);
    ASSERT_EQ(list.commands.size(), 2u);
    EXPECT_EQ(list.commands[0].rect.x0, 399);
    EXPECT_EQ(list.commands[0].rect.y1, 118);
    EXPECT_FLOAT_EQ(list.commands[0].color.a, 0.45f);  // faded to 0.45, not 0.35
    ASSERT_EQ(out.runs.size(), 1u);
    EXPECT_EQ(out.runs[0].text, u"60");
    a.playhead = 5;  // right of the plot: nothing
    list.commands.clear();
    a.paint_playhead_if_shown(canvas, theme, out);
    EXPECT_TRUE(list.commands.empty());

    TestAxis s;
    s.view_start = 0, s.view_end = 4;
    EXPECT_TRUE(s.scrub_to(theme, 252));
    EXPECT_NEAR(s.playhead, 1.0f, 1e-6);  // 1.0133 s snaps to frame 30
    EXPECT_FALSE(s.scrub_to(theme, 251));
    s.scrub_to(theme, 5000);
    EXPECT_FLOAT_EQ(s.playhead, 4);
}
