// The panel text end to end on the UI faces (Open Sans stands in for them:
// by path natively, through GDI under wine): the first bake, requests for
// characters outside the base set, run layout and lettering, and a small
// painted panel checked where its layout puts the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lettering.h"
#include "tarnwick/base/log.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::panel_text;

std::atomic<int> g_ready_calls{0};
void count_ready() { g_ready_calls.fetch_add(1); }

struct Lines : LogSink {
    std::mutex lock;
    std::vector<std::string> texts;
    void write(const LogRecord& r) override {
        std::lock_guard<std::mutex> hold(lock);
        texts.push_back(r.text);
    }
};
Lines* g_lines = nullptr;

// Starts the panel text once per process and waits for the first bake.
std::shared_ptr<const Snapshot> baked() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto sink = std::make_unique<Lines>();
        g_lines = sink.get();
        add_log_sink(std::move(sink));
        set_log_threshold(log_info);
        set_panel_text_ready_callback(count_ready);
        start_panel_text();
    });
    EXPECT_TRUE(wait_for_panel_text(60000)) << panel_text_failure();
    return current_snapshot();
}

uint32_t glyph_of(uint32_t face, uint32_t cp) { return tf_glyph(face_slot(face)->handle, cp); }

TEST(PanelText, FirstBakeHoldsTheBaseSet) {
    const auto snapshot = baked();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(panel_text_ready());
    EXPECT_EQ(panel_text_failure(), "");
    EXPECT_GE(panel_text_generation(), 1u);
    EXPECT_EQ(uint64_t(g_ready_calls.load()), panel_text_generation()) << "one call a published batch";
    EXPECT_EQ(panel_text_face_name(), "Open Sans") << "the face GDI (or the folder) gave";
    EXPECT_EQ(base_code_points().size(), 211u);
    for (uint32_t cp : base_code_points())
        for (uint32_t face : {0u, 1u}) {
            const auto found = snapshot->chars.find(char_key(face, cp));
            ASSERT_NE(found, snapshot->chars.end()) << "face " << face << " U+" << std::hex << cp;
            // A character the face has names the face; one it lacks (the
            // arrows, triangles and marks Open Sans does not draw) a fallback.
            if (glyph_of(face, cp) != 0) {
                EXPECT_EQ(found->second.face, face);
            } else if (found->second.glyph != 0) {
                EXPECT_GE(found->second.face, 2) << "U+" << std::hex << cp;
            }
            if (cp < 0x7F) {
                EXPECT_NE(found->second.glyph, 0u);
            }
        }
    // The space is blank: an entry without a rectangle.
    const auto space = snapshot->glyphs.find(glyph_key(0, glyph_of(0, ' ')));
    ASSERT_NE(space, snapshot->glyphs.end());
    EXPECT_EQ(space->second.w, 0);
    // The first glyph with a bitmap ('!' of the regular face) opens page 0
    // at (1, 1), and distinct faces bake distinct glyphs.
    const auto bang = snapshot->glyphs.find(glyph_key(0, glyph_of(0, '!')));
    ASSERT_NE(bang, snapshot->glyphs.end());
    EXPECT_EQ(bang->second.page, 0);
    EXPECT_EQ(bang->second.x, 1);
    EXPECT_EQ(bang->second.y, 1);
    EXPECT_GT(bang->second.w, 0);
    EXPECT_TRUE(snapshot->glyphs.count(glyph_key(1, glyph_of(1, '!'))));
    ASSERT_FALSE(panel_text_pages().empty());
    EXPECT_EQ(panel_text_pages()[0]->size(), kPageBytes);

    std::lock_guard<std::mutex> hold(g_lines->lock);
    const std::string info = "panel text: Open Sans opened and " + std::to_string(snapshot->glyphs.size()) +
                             " glyphs baked in ";
    EXPECT_TRUE(std::any_of(g_lines->texts.begin(), g_lines->texts.end(),
                            [&](const std::string& t) { return t.rfind(info, 0) == 0; }))
        << "expected a line starting \"" << info << "\"";
}

TEST(PanelText, CharactersOutsideTheBaseSetAreRequestedAndBaked) {
    const auto before = baked();
    ASSERT_TRUE(before);
    EXPECT_FALSE(wait_for_panel_text(0));
    // U+0150 is in Open Sans but not in the base set; U+E000 is in no face.
    const std::u16string text = u"A\u0150\uE000";
    ASSERT_FALSE(before->chars.count(char_key(0, 0x150)));
    ASSERT_FALSE(before->pages.empty());
    const size_t last = before->pages.size() - 1;
    const std::vector<uint8_t> last_page = *before->pages[last]->pixels;
    const int32_t width = measure_panel_text(0, text.data(), text.size());
    EXPECT_GT(width, 0);
    ASSERT_TRUE(wait_for_panel_text(60000));
    const auto after = current_snapshot();
    EXPECT_GT(panel_text_generation(), 1u);
    const auto o = after->chars.find(char_key(0, 0x150));
    ASSERT_NE(o, after->chars.end());
    EXPECT_EQ(o->second.face, 0);
    EXPECT_NE(o->second.glyph, 0u);
    const auto glyph = after->glyphs.find(glyph_key(0, o->second.glyph));
    ASSERT_NE(glyph, after->glyphs.end());
    EXPECT_GT(glyph->second.w, 0);
    const auto none = after->chars.find(char_key(0, 0xE000));
    ASSERT_NE(none, after->chars.end()) << "a character no face has is not requested again";
    EXPECT_EQ(none->second.glyph, 0u);
    EXPECT_EQ(none->second.advance, tf_advance(face_slot(0)->handle, 0));
    // The main face lettered both before the batch, so the width stays.
    EXPECT_EQ(measure_panel_text(0, text.data(), text.size()), width);
    // The new glyph went to the last page; the snapshot held before the
    // batch still sees that page as it was, and the new one is a copy.
    EXPECT_EQ(glyph->second.page, last);
    EXPECT_EQ(*before->pages[last]->pixels, last_page);
    EXPECT_NE(after->pages[last]->pixels, before->pages[last]->pixels);
    EXPECT_NE(*after->pages[last]->pixels, last_page);
    EXPECT_FALSE(before->chars.count(char_key(0, 0x150)));
}

TEST(PanelText, EveryCharacterOfTheTextsHasAGlyph) {
#ifndef _WIN32
    GTEST_SKIP() << "natively only Open Sans is read, without the symbol face that letters the arrows";
#endif
    ASSERT_TRUE(baked());
    // The characters beyond ASCII that the panels' and panes' own texts use
    // ("Open Tarnwick \u2192 Configure", "1920 \u00D7 1080", "12 \u00B5m", ...) and
    // the base set's marks; none may letter as the box of a missing glyph.
    const std::u16string characters =
        u"\u00B0\u00B2\u00B3\u00B5\u00B7\u00D7\u00F8\u2013\u2014\u2018\u2019\u201C\u201D\u2022\u2026\u2039\u203A"
        u"\u2190\u2191\u2192\u2193\u2212\u2248\u25B8\u25BE\u2713\u2715\uFFFD";
    for (uint32_t style : {0u, 1u}) measure_panel_text(style, characters.data(), characters.size());
    ASSERT_TRUE(wait_for_panel_text(60000));
    const auto snapshot = current_snapshot();
    for (char16_t c : characters)
        for (uint32_t face : {0u, 1u}) {
            const auto found = snapshot->chars.find(char_key(face, c));
            ASSERT_NE(found, snapshot->chars.end()) << "face " << face << " U+" << std::hex << uint32_t(c);
            EXPECT_NE(found->second.glyph, 0u) << "face " << face << " U+" << std::hex << uint32_t(c);
            const auto glyph = snapshot->glyphs.find(glyph_key(found->second.face, found->second.glyph));
            ASSERT_NE(glyph, snapshot->glyphs.end()) << "face " << face << " U+" << std::hex << uint32_t(c);
            EXPECT_GT(glyph->second.w, 0) << "a baked bitmap, face " << face << " U+" << std::hex << uint32_t(c);
        }
}

TEST(PanelText, SurrogatePairsShapeAsOneCodePoint) {
    baked();
    std::vector<ShapedGlyph> list;
    shape_text(nullptr, 0, u"a\U0001F600\xD800z", list);
    ASSERT_EQ(list.size(), 4u) << "a, the pair as one, the lone surrogate, z";
    EXPECT_EQ(list[0].glyph, glyph_of(0, 'a'));
    EXPECT_EQ(list[3].glyph, glyph_of(0, 'z'));
}

ui::TextRun run_of(std::u16string text, ui::Rect box, uint32_t style, int32_t align) {
    ui::TextRun run;
    run.x0 = box.x0;
    run.y0 = box.y0;
    run.x1 = box.x1;
    run.y1 = box.y1;
    run.text = std::move(text);
    run.style = style;
    run.align = align;
    run.color = ui::rgb(0xECEEF2, 1);
    return run;
}

// The pen position a quad was drawn at.
float pen_of(const GlyphQuad& q, const Snapshot& s, uint32_t face, uint32_t glyph, float scale) {
    return q.x0 - scale * s.glyphs.at(glyph_key(face, glyph)).left;
}

TEST(PanelText, RunLayout) {
    const auto snapshot = baked();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(measure_panel_text(0, u"", 0), 0);

    // Style 4 in a box 30 high at y = 10: the 19-pixel line box centred,
    // the baseline at 10 + 5 plus the ascender at the style's scale.
    {
        std::vector<GlyphQuad> quads;
        quad_text_run(run_of(u"H", {0, 10, 200, 40}, 4, 0), 2, quads);
        ASSERT_EQ(quads.size(), 1u);
        const float scale = face_scale(0, 19);
        const int32_t baseline = 15 + int32_t(std::lround(face_slot(0)->metrics.ascender * scale));
        const GlyphEntry& h = snapshot->glyphs.at(glyph_key(0, glyph_of(0, 'H')));
        EXPECT_FLOAT_EQ(quads[0].y0, float(baseline - double(scale) * h.top));
        EXPECT_FLOAT_EQ(quads[0].x0, float(2 + double(scale) * h.left)) << "left edge plus the margin";
        EXPECT_GT(quads[0].light, 0);
    }
    const std::u16string long_text = u"Exposure compensation";
    const float scale = face_scale(0, 15);
    const uint32_t ellipsis = glyph_of(0, 0x2026);
    // Too wide, right-aligned: shortened with an ellipsis whose right end is
    // at the visible right minus the margin.
    {
        const ui::TextRun run = run_of(long_text, {10, 0, 90, 20}, 0, 2);
        std::vector<GlyphQuad> quads;
        quad_text_run(run, 2, quads);
        ASSERT_GE(quads.size(), 2u);
        ASSERT_LT(quads.size(), long_text.size());
        const GlyphQuad& last = quads.back();
        const float end = pen_of(last, *snapshot, 0, ellipsis, scale) +
                          float(std::lround(snapshot->chars.at(char_key(0, 0x2026)).advance * scale));
        EXPECT_FLOAT_EQ(end, 90 - 2);
        for (const GlyphQuad& q : quads) {
            EXPECT_EQ(q.clip[0], 10);
            EXPECT_EQ(q.clip[2], 90);
        }
    }
    // raw: from x0 exactly, every glyph kept, clipped only by the run's clip.
    {
        ui::TextRun run = run_of(long_text, {10, 0, 90, 20}, 0, 2);
        run.raw = 1;
        run.clip = {0, 0, 60, 20};
        std::vector<GlyphQuad> quads;
        quad_text_run(run, 2, quads);
        ASSERT_EQ(quads.size(), long_text.size() - 1) << "all but the space";
        EXPECT_FLOAT_EQ(pen_of(quads[0], *snapshot, 0, glyph_of(0, 'E'), scale), 10);
        EXPECT_EQ(quads[0].clip[2], 60);
    }
    // A clip that misses the box: no quads, no pixels.
    {
        ui::TextRun run = run_of(long_text, {10, 0, 90, 20}, 0, 0);
        run.clip = {100, 0, 200, 20};
        std::vector<GlyphQuad> quads;
        quad_text_run(run, 2, quads);
        EXPECT_TRUE(quads.empty());
        std::vector<uint8_t> pixels(200 * 20 * 4, 9);
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), 200, 20);
        letter_text_run(canvas, run, 2);
        EXPECT_EQ(pixels, std::vector<uint8_t>(200 * 20 * 4, 9));
    }
    // Dark text is not gamma-lifted.
    {
        ui::TextRun run = run_of(u"x", {0, 0, 40, 20}, 0, 0);
        run.color = ui::rgb(0x1C150A, 1);
        std::vector<GlyphQuad> quads;
        quad_text_run(run, 2, quads);
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].light, 0);
    }
}

// The bounding box of the pixels that differ between two buffers inside r.
ui::Rect changed_box(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width, ui::Rect r,
                     int32_t& count) {
    ui::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    count = 0;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
            if (std::equal(a.begin() + std::ptrdiff_t(at), a.begin() + std::ptrdiff_t(at + 3), b.begin() + std::ptrdiff_t(at)))
                continue;
            ++count;
            box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
        }
    return box;
}

TEST(PanelText, PaintedPanelLettersWhereTheLayoutPutsText) {
    ASSERT_TRUE(baked());
    ui::set_canvas_text_measure(measure_panel_text);
    ui::set_text_margin(2);
    ui::WidgetRoot root;
    auto column = std::make_unique<ui::Column>();
    column->pad_left = column->pad_top = column->pad_right = column->pad_bottom = 8;
    column->add(std::make_unique<ui::Label>())->text = u"Exposure";
    auto* button = column->add(std::make_unique<ui::Button>());
    button->id = 7;
    button->text = u"Apply";
    column->add(std::make_unique<ui::Chip>())->text = u"HDR";
    root.set_root(std::move(column));
    constexpr int32_t W = 200, H = 120;
    root.layout({0, 0, W, H});

    std::vector<uint8_t> shapes(size_t(W) * H * 4, 0);
    for (size_t i = 0; i < shapes.size(); i += 4) shapes[i] = shapes[i + 1] = shapes[i + 2] = 24;
    ui::Canvas canvas = ui::Canvas::over(shapes.data(), W, H);
    ui::PaintOutput out;
    root.paint(canvas, out);
    ASSERT_EQ(out.runs.size(), 3u);
    std::vector<uint8_t> lettered = shapes;
    ui::Canvas letters = ui::Canvas::over(lettered.data(), W, H);
    for (const ui::TextRun& run : out.runs) letter_text_run(letters, run, ui::text_margin());

    // Nothing outside the runs' boxes changes.
    int32_t all = 0;
    std::vector<uint8_t> masked = lettered;
    for (const ui::TextRun& run : out.runs)
        for (int32_t y = std::max(run.y0, 0); y < std::min(run.y1, H); ++y)
            for (int32_t x = std::max(run.x0, 0); x < std::min(run.x1, W); ++x)
                std::copy_n(shapes.begin() + std::ptrdiff_t((size_t(y) * W + size_t(x)) * 4), 4,
                            masked.begin() + std::ptrdiff_t((size_t(y) * W + size_t(x)) * 4));
    changed_box(shapes, masked, W, {0, 0, W, H}, all);
    EXPECT_EQ(all, 0) << "pixels lettered outside every run's box";

    for (const ui::TextRun& run : out.runs) {
        const int32_t width = measure_panel_text(run.style, run.text.data(), run.text.size());
        ASSERT_GT(width, 0);
        const int32_t room = run.x1 - run.x0 - 4;
        int32_t start = run.x0 + 2;
        if (run.align == 1) start += (room - width) / 2;
        if (run.align == 2) start += room - width;
        int32_t count = 0;
        const ui::Rect box = changed_box(shapes, lettered, W, {run.x0, run.y0, run.x1, run.y1}, count);
        SCOPED_TRACE(std::string(run.text.begin(), run.text.end()));
        ASSERT_GT(count, width) << "the text left too few pixels";
        // Glyphs reach at most a pixel past the measured extent on the left
        // and a couple (side bearings of the last glyph) on the right.
        EXPECT_GE(box.x0, start - 1);
        EXPECT_LE(box.x0, start + 3);
        EXPECT_LE(box.x1, start + width + 2);
        EXPECT_GE(box.x1, start + width - 4);
        // The lettering stays inside the line box of its style.
        const auto [size, face] = text_style_face(run.style);
        const int32_t line_top = run.y0 + (run.y1 - run.y0 - size) / 2;
        EXPECT_GE(box.y0, line_top - 1);
        EXPECT_LE(box.y1, line_top + size + 1);
        EXPECT_GE(box.y1 - box.y0, size / 2);
    }
    ui::set_canvas_text_measure(nullptr);
    ui::set_text_margin(0);
}

}  // namespace
