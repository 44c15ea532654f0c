// The print bed's box and label texts, and what scripts ask of the scene:
// the kind word of an object and the ground height of a terrain, in world
// terms for a moved terrain.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/card_controls.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "tarnwick/viewer/printer_list.h"
#include "test_support.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/printer_files.h"
#include "viewer_window/paint/mesh_requests.h"

#include "viewer_window/paint/print_bed.h"
#include "viewer_window/state/script_nodes.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

// A ready window showing a copy of the asymmetric tetrahedron (1.3 x 0.95 x
// 1 units); null when it did not open.
HWND window_showing_the_tetrahedron(const tw_test::TempDir& dir) {
    const std::filesystem::path model = dir / "tetra.obj";
    std::filesystem::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    HWND w = dopus::testing::ready_viewer_window();
    if (!w) return nullptr;
    ViewerState& s = *viewer_state_of(w);
    const std::wstring path = model.wstring();
    if (!open_file(s, w, path.c_str(), OpenOptions{}) ||
        !dopus::testing::pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000)) {
        DestroyWindow(w);
        return nullptr;
    }
    return w;
}

TEST(PrintBed, StepsBasesAndMillimetres) {
    const struct {
        float x, step;
    } steps[] = {{0, 1}, {-3, 1}, {0.3f, 0.2f}, {1, 1}, {4.9f, 2}, {5, 5}, {73, 50}, {199, 100}};
    for (const auto& c : steps) EXPECT_FLOAT_EQ(nice_step(c.x), c.step) << c.x;
    const struct {
        float x;
        const wchar_t* text;
    } mm[] = {{220, L"220 mm"}, {220.5f, L"220.5 mm"}, {0.04f, L"0 mm"}, {9.96f, L"10 mm"}};
    for (const auto& c : mm) EXPECT_EQ(format_mm(c.x), c.text) << c.x;
    const struct {
        Vec3 n, u, v;
    } bases[] = {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}};
    for (const auto& c : bases) {
        Vec3 u, v;
        ASSERT_TRUE(perpendicular_basis(c.n, u, v));
        EXPECT_NEAR(u.x, c.u.x, 1e-6f);
        EXPECT_NEAR(u.y, c.u.y, 1e-6f);
        EXPECT_NEAR(u.z, c.u.z, 1e-6f);
        EXPECT_NEAR(v.x, c.v.x, 1e-6f);
        EXPECT_NEAR(v.y, c.v.y, 1e-6f);
        EXPECT_NEAR(v.z, c.v.z, 1e-6f);
    }
}

TEST(PrintBed, TheBoxStandsUnderTheModel) {
    Bounds b;
    b.min_x = -10, b.min_y = 0, b.min_z = -5, b.max_x = 10, b.max_y = 40, b.max_z = 5;
    const float bed[3] = {220, 200, 250};
    PrintBedBox box;
    ASSERT_TRUE(print_bed_box(b, false, bed, 0, box));
    EXPECT_TRUE(box.has_height);
    // Width along +X, depth along +Z, centred under the model, lifted 0.025 x nice_step(10) = 0.25.
    EXPECT_FLOAT_EQ(box.corners[0].x, -110);
    EXPECT_FLOAT_EQ(box.corners[0].z, -100);
    EXPECT_FLOAT_EQ(box.corners[0].y, 0.25f);
    EXPECT_FLOAT_EQ(box.corners[2].x, 110);
    EXPECT_FLOAT_EQ(box.corners[2].z, 100);
    EXPECT_FLOAT_EQ(box.corners[6].y, 250.25f);
    const float flat[3] = {220, 200, 0};
    ASSERT_TRUE(print_bed_box(b, false, flat, 0, box));
    EXPECT_FALSE(box.has_height);
    EXPECT_FLOAT_EQ(box.corners[4].y, box.corners[0].y);
    const float narrow[3] = {0, 200, 250};
    EXPECT_FALSE(print_bed_box(b, false, narrow, 0, box));
    EXPECT_FALSE(print_bed_box(Bounds{}, false, bed, 0, box));
}

TEST(PrintBed, LabelTexts) {
    PrintFacts f;
    f.chosen = true;
    f.units_stated = true;
    f.bed[0] = 220, f.bed[1] = 220, f.bed[2] = 250;
    f.model[0] = 250, f.model[1] = 100.5f, f.model[2] = 20;
    f.over[0] = 30;
    const struct {
        bool stated, approximate;
        int axis;
        const wchar_t *first, *second;
        bool over;
    } cases[] = {
        {true, false, 0, L"X 220 mm", L"model 250 mm, 30 over", true},
        {true, false, 1, L"Y 220 mm", L"model 100.5 mm", false},
        {true, true, 2, L"Z 250 mm", L"model \u2248 20 mm", false},
        {false, false, 0, L"X 220 mm", L"units not stated", false},
    };
    for (const auto& c : cases) {
        f.units_stated = c.stated;
        f.approximate = c.approximate;
        std::wstring first, second;
        bool over = false;
        print_bed_label_lines(f, c.axis, first, second, over);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(over, c.over);
    }
}

// A chosen printer in a real window: its bed goes to the renderer in the
// model's units, and the pane labels its edges with the bed's and the
// model's sizes (the tetrahedron is 1.3 x 0.95 x 1 units; in metres it is
// larger than the 1000 x 800 x 500 mm bed).
TEST(PrintBed, AChosenPrinterStandsUnderTheModelWithItsLabels) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = window_showing_the_tetrahedron(dir);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& panel = s.display_panel;
    EXPECT_TRUE(print_bed_labels(s, 800, 600).empty()) << "no printer chosen";
    EXPECT_EQ(pane_render_settings(s, 800, 600).print_bed_x, 0.0f);

    panel.set_printers({PrinterEntry{u"Flat", 1000, 800, 0, false}, PrinterEntry{u"Tall", 1000, 800, 500, false}});
    panel.select_printer(u"Flat");
    panel.set_unit(3);  // metres
    float bed[3] = {};
    ASSERT_TRUE(printer_bed(s, bed));
    EXPECT_NEAR(bed[0], 1.0f, 1e-6f);
    EXPECT_NEAR(bed[1], 0.8f, 1e-6f);
    EXPECT_EQ(bed[2], 0.0f);
    const wire::RenderSettings settings = pane_render_settings(s, 800, 600);
    EXPECT_NEAR(settings.print_bed_x, 1.0f, 1e-6f);
    EXPECT_NEAR(settings.print_bed_y, 0.8f, 1e-6f);
    std::vector<ui::DimensionLabel> labels = print_bed_labels(s, 800, 600);
    ASSERT_EQ(labels.size(), 2u) << "a bed without a height has no height label";
    EXPECT_EQ(labels[0].line1, u"X 1000 mm");
    EXPECT_EQ(labels[0].line2, u"model 1300 mm, 300 over");
    EXPECT_TRUE(labels[0].over);
    EXPECT_EQ(labels[1].line1, u"Y 800 mm");
    EXPECT_EQ(labels[1].line2, u"model 1000 mm, 200 over");

    panel.select_printer(u"Tall");
    labels = print_bed_labels(s, 800, 600);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[2].line1, u"Z 500 mm");
    EXPECT_EQ(labels[2].line2, u"model 950 mm, 450 over");
    // In millimetres the model fits the bed with room to spare.
    panel.set_unit(0);
    const PrintFacts mm = print_facts(s);
    EXPECT_NEAR(mm.model[0], 1.3f, 1e-4f);
    EXPECT_LT(mm.over[0], 0.0f);
    for (const ui::DimensionLabel& l : print_bed_labels(s, 800, 600)) EXPECT_FALSE(l.over) << l.axis;
    // Held open for a look at the pane (TW_PRINT_BED_HOLD_MS).
    panel.set_unit(3);
    InvalidateRect(w, nullptr, FALSE);
    if (const char* hold = std::getenv("TW_PRINT_BED_HOLD_MS"))
        dopus::testing::pump_until([] { return false; }, uint32_t(std::atoi(hold)));
    panel.select_printer(u"");
    EXPECT_TRUE(print_bed_labels(s, 800, 600).empty());
    DestroyWindow(w);
}

TEST(ScriptNodes, KindWords) {
    SceneObjectSource model, piece, group, light, terrain, both;
    piece.piece = 0;
    group.is_group = true;
    light.light = PlacedLightSpec{};
    terrain.terrain = TerrainSpec{};
    both.light = PlacedLightSpec{};
    both.terrain = TerrainSpec{};
    both.is_group = true;
    EXPECT_STREQ(node_kind_word(model), "model");
    EXPECT_STREQ(node_kind_word(piece), "piece");
    EXPECT_STREQ(node_kind_word(group), "group");
    EXPECT_STREQ(node_kind_word(light), "light");
    EXPECT_STREQ(node_kind_word(terrain), "terrain");
    EXPECT_STREQ(node_kind_word(both), "light");
}

TEST(ScriptNodes, TerrainHeightsInWorldTerms) {
    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 200, 150);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.objects.resize(2);
    s.objects[0].name = "chair";
    s.objects[1].name = "hills";
    s.objects[1].terrain = TerrainSpec{};
    const TerrainSpec& spec = *s.objects[1].terrain;
    const double expected = terrain_height_at(spec, Scene{}, 1.5f, -2.0f);
    double h = 0;
    std::string error;
    assign_object_ids(s.objects, s.composition.next_object_id);
    ASSERT_TRUE(terrain_elevation_at(s.objects, "hills", GroundPoint{1.5, -2.0}, &h, &error)) << error;
    EXPECT_NEAR(h, expected, 1e-5);
    ASSERT_TRUE(terrain_elevation_at(s.objects, "\"hills\"", GroundPoint{1.5, -2.0}, &h, &error))
        << "quotes are not taken off";
    // Moved 10 up and 3 along x: the query goes into its space and the height comes back out.
    s.objects[1].t = {3, 10, 0};
    ASSERT_TRUE(terrain_elevation_at(s.objects, "hills", GroundPoint{4.5, -2.0}, &h, &error)) << error;
    EXPECT_NEAR(h, expected + 10, 1e-4);
    EXPECT_FALSE(terrain_elevation_at(s.objects, "chair", GroundPoint{0, 0}, &h, &error));
    EXPECT_EQ(error, "chair is not a terrain");
    EXPECT_FALSE(terrain_elevation_at(s.objects, "meadow", GroundPoint{0, 0}, &h, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(terrain_elevation_at(s.objects, "", GroundPoint{0, 0}, &h, &error));
    EXPECT_FALSE(error.empty());
    s.objects.clear();
    DestroyWindow(w);
}

}  // namespace

namespace {

int32_t seven_a_char(uint32_t, const char16_t*, size_t length, int32_t, int32_t) { return int32_t(length) * 7; }

struct SevenPixelText {
    SevenPixelText() { tarnwick::ui::set_canvas_text_measure(seven_a_char); }
    ~SevenPixelText() { tarnwick::ui::set_canvas_text_measure(nullptr); }
};

bool overlap(const ui::Rect& a, const ui::Rect& b) {
    return std::min(a.x1, b.x1) > std::max(a.x0, b.x0) && std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
}

}  // namespace

// A model of 130 x 95 x 100 mm on a common 220 x 220 x 250 mm printer, seen
// from around it: the three callouts sit inside the pane clear of each
// other, what is painted is their pills and lines, and the rectangles to
// repaint are theirs.
TEST(PrintBed, TheLabelsOfARealPrinterStayInThePaneAndApart) {
    // Text measured at 7 pixels a character, as a host's measure would:
    // the callouts take the width of their lines.
    const SevenPixelText measure;
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = window_showing_the_tetrahedron(dir);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& panel = s.display_panel;
    panel.set_printers({PrinterEntry{u"Desk 220", 220, 220, 250, false}});
    panel.select_printer(u"Desk 220");
    panel.set_unit(1);  // centimetres: the model is 130 mm wide
    constexpr int32_t W = 640, H = 480;
    const struct {
        float yaw, pitch;
    } views[] = {{0, 0.3f}, {0.8f, 0.5f}, {1.6f, 0.2f}, {2.4f, 0.9f}, {3.9f, 0.4f}, {5.2f, 1.2f}, {0.3f, -0.2f}};
    int32_t seen = 0;
    for (const auto& view : views) {
        SCOPED_TRACE(view.yaw);
        OrbitPose& orbit = s.view_cameras.orbit_target;
        orbit.yaw = view.yaw, orbit.pitch = view.pitch;
        s.view_cameras.orbit_shown = orbit;
        const std::vector<ui::DimensionLabel> labels = print_bed_labels(s, W, H);
        std::vector<ui::Rect> rects;
        for (const ui::DimensionLabel& l : labels) {
            EXPECT_FALSE(l.over) << "the model fits";
            EXPECT_EQ(l.line2.rfind(u"model ", 0), 0u);
            const ui::Rect r = ui::callout_rect(l);
            ASSERT_FALSE(r.empty());
            EXPECT_GE(r.x0, 6);
            EXPECT_GE(r.y0, 6);
            EXPECT_LE(r.x1, W - 6);
            EXPECT_LE(r.y1, H - 6);
            for (const ui::Rect& other : rects) EXPECT_FALSE(overlap(r, other)) << "axis " << l.axis << " overlaps";
            rects.push_back(r);
        }
        seen += int32_t(labels.size());
        // Painted: a dark pill under each, and the two lines as runs inside.
        std::vector<uint8_t> pixels(size_t(W) * H * 4, 0xFF);
        std::vector<std::u16string> lines;
        CanvasRegion region(ui::Canvas::over(pixels.data(), W, H), [&](ui::Canvas&, const ui::PaintOutput& out) {
            for (const ui::TextRun& run : out.runs) lines.push_back(run.text);
        });
        paint_print_bed_labels(s, region, W, H);
        EXPECT_EQ(lines.size(), 2 * labels.size());
        for (const ui::Rect& r : rects) {
            const uint8_t* px = &pixels[(size_t((r.y0 + r.y1) / 2) * W + size_t((r.x0 + r.x1) / 2)) * 4];
            EXPECT_LT(px[0] + px[1] + px[2], 3 * 80) << "no pill under the callout";
        }
    }
    EXPECT_GT(seen, 0) << "no view showed a callout";
    // The rectangles to repaint are the painted callouts' in the window's pane.
    RECT client{};
    GetClientRect(w, &client);
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    std::vector<RECT> repaint;
    print_bed_label_rects(s, w, repaint);
    const std::vector<ui::DimensionLabel> now = print_bed_labels(s, int32_t(pw), int32_t(ph));
    ASSERT_EQ(repaint.size(), now.size());
    for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(repaint[i].left, ui::callout_rect(now[i]).x0);
    panel.select_printer(u"");
    repaint.clear();
    print_bed_label_rects(s, w, repaint);
    EXPECT_TRUE(repaint.empty());
    DestroyWindow(w);
}

namespace tarnwick::dopus {
namespace {

RECT update_box(HWND w) {
    RECT box{};
    GetUpdateRect(w, &box, FALSE);
    return box;
}

RECT bounds_of(const std::vector<RECT>& rects) {
    RECT box = rects.front();
    for (const RECT& r : rects) {
        box.left = std::min(box.left, r.left), box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right), box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

}  // namespace

// The printer list arriving chooses the remembered printer: what is asked
// to repaint is where its labels stand, not the whole pane; a list without
// it repaints where they stood.
TEST(PrintBed, AnArrivingPrinterRepaintsItsLabelsOnly) {
    const SevenPixelText measure;
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = window_showing_the_tetrahedron(dir);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.display_panel.set_unit(1);
    s.settings.printer = "Desk 220";
    const PrinterVolume desk{u"Desk 220", 220, 220, 250, false}, other{u"Other", 300, 300, 300, false};
    RECT client{};
    GetClientRect(w, &client);

    ValidateRect(w, nullptr);
    adopt_printers(s, {desk, other});
    ASSERT_EQ(s.display_panel.machine, 0);
    std::vector<RECT> labels;
    print_bed_label_rects(s, w, labels);
    ASSERT_FALSE(labels.empty());
    const RECT shown = bounds_of(labels);
    RECT dirty = update_box(w);
    EXPECT_TRUE(EqualRect(&dirty, &shown));
    EXPECT_FALSE(EqualRect(&dirty, &client));

    ValidateRect(w, nullptr);
    adopt_printers(s, {other});
    EXPECT_EQ(s.display_panel.machine, -1);
    dirty = update_box(w);
    EXPECT_TRUE(EqualRect(&dirty, &shown));
    DestroyWindow(w);
}

}  // namespace tarnwick::dopus

namespace tarnwick::dopus {
namespace {

// A printer chosen in the print card with the mouse: once the press has
// landed, the release that chooses it asks to repaint where the bed's labels
// come to stand and the card's changed places, not the whole window; the
// choice is remembered. Another printer repaints where the labels stood.
TEST(PrintBed, APrinterChosenInTheCardRepaintsItsLabelsOnly) {
    const SevenPixelText measure;
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = window_showing_the_tetrahedron(dir);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    p.set_unit(1);
    adopt_printers(s, {PrinterVolume{u"Desk 220", 220, 220, 250, false}, PrinterVolume{u"Wide", 600, 600, 100, false}});
    ASSERT_EQ(p.machine, -1);
    RECT client{};
    GetClientRect(w, &client);
    ASSERT_TRUE(apply_panel_action(s, w, kModeRowBase + 1));
    ASSERT_TRUE(apply_panel_action(s, w, 443)) << "the print card opens";
    p.layout(client.right, client.bottom);
    ASSERT_EQ(p.open_card, 443);
    const CardSheet* card = p.sheet(443);
    ASSERT_NE(card, nullptr);

    auto click_tile = [&](int32_t index) {
        p.layout(client.right, client.bottom);
        const ui::Widget* tile = ui::find_widget(card->root.root.get(), kPrinterTileBase + index);
        if (!tile || !dopus::testing::seen_within(card->root.root.get(), tile) || tile->rect.empty()) return false;
        const LPARAM at = MAKELPARAM((tile->rect.x0 + tile->rect.x1) / 2, (tile->rect.y0 + tile->rect.y1) / 2);
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ValidateRect(w, nullptr);
        SendMessageW(w, WM_LBUTTONUP, 0, at);
        return true;
    };
    auto dirty_holds = [&](const std::vector<RECT>& rects) {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(w, region, FALSE);
        bool all = true;
        for (const RECT& r : rects) all = all && RectInRegion(region, &r) && PtInRegion(region, r.left, r.top) &&
                                             PtInRegion(region, r.right - 1, r.bottom - 1);
        DeleteObject(region);
        return all;
    };

    ASSERT_TRUE(click_tile(0));
    EXPECT_EQ(p.machine, 0);
    EXPECT_EQ(s.settings.printer, "Desk 220");
    std::vector<RECT> desk;
    print_bed_label_rects(s, w, desk);
    ASSERT_FALSE(desk.empty());
    RECT dirty = update_box(w);
    EXPECT_FALSE(EqualRect(&dirty, &client)) << "the whole window was asked to repaint";
    EXPECT_TRUE(dirty_holds(desk));

    ASSERT_TRUE(click_tile(1));
    EXPECT_EQ(p.machine, 1);
    EXPECT_EQ(s.settings.printer, "Wide");
    std::vector<RECT> wide;
    print_bed_label_rects(s, w, wide);
    dirty = update_box(w);
    EXPECT_FALSE(EqualRect(&dirty, &client));
    EXPECT_TRUE(dirty_holds(desk)) << "where the first printer's labels stood";
    EXPECT_TRUE(dirty_holds(wide));
    DestroyWindow(w);
}

// A round bed written without a depth (a printers.ini section with x, z and
// "shape = circle") and chosen in the print card stands under the model with
// its diameter both ways, like any other bed; before, it was listed but never
// drawn or labelled.
TEST(PrintBed, ARoundBedWithoutADepthIsDrawnWithItsDiameter) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = window_showing_the_tetrahedron(dir);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    p.set_unit(3);  // metres: a bed of 1000 mm is one unit of the model
    const std::vector<PrinterVolume> read = parse_printers_ini("[Round]\nx = 1000\nz = 500\nshape = circle\n");
    ASSERT_EQ(read.size(), 1u);
    adopt_printers(s, read);
    RECT client{};
    GetClientRect(w, &client);
    ASSERT_TRUE(apply_panel_action(s, w, kModeRowBase + 1));
    ASSERT_TRUE(apply_panel_action(s, w, 443)) << "the print card opens";
    p.layout(client.right, client.bottom);
    const CardSheet* card = p.sheet(443);
    ASSERT_NE(card, nullptr);
    const ui::Widget* tile = ui::find_widget(card->root.root.get(), kPrinterTileBase);
    ASSERT_TRUE(tile && dopus::testing::seen_within(card->root.root.get(), tile) && !tile->rect.empty());
    const LPARAM at = MAKELPARAM((tile->rect.x0 + tile->rect.x1) / 2, (tile->rect.y0 + tile->rect.y1) / 2);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(w, WM_LBUTTONUP, 0, at);
    ASSERT_EQ(p.machine, 0);

    const wire::RenderSettings settings = pane_render_settings(s, 800, 600);
    EXPECT_NEAR(settings.print_bed_x, 1.0f, 1e-6f);
    EXPECT_NEAR(settings.print_bed_y, 1.0f, 1e-6f);
    EXPECT_NEAR(settings.print_bed_z, 0.5f, 1e-6f);
    const std::vector<ui::DimensionLabel> labels = print_bed_labels(s, 800, 600);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].line1, u"X 1000 mm");
    EXPECT_EQ(labels[1].line1, u"Y 1000 mm");
    EXPECT_EQ(labels[2].line1, u"Z 500 mm");
    DestroyWindow(w);
}

// "Will it fit the machine" as a user meets a model too big for the chosen
// printer: "Fit" scales it down until it fits, to the nearest thousandth,
// and "Actual size" takes it back to its own size.
TEST(PrintBed, FitScalesATooBigModelDownToThePrinterAndActualSizeTakesItBack) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = window_showing_the_tetrahedron(dir);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    p.set_unit(3);  // metres: the model is 1300 x 950 x 1000 mm
    adopt_printers(s, {PrinterVolume{u"Desk 220", 220, 220, 250, false}});
    ASSERT_TRUE(apply_panel_action(s, w, kModeRowBase + 1));
    p.select_printer(u"Desk 220");
    // A click on the card's button; false when the card does not offer it.
    const auto click = [&](int32_t id) {
        const ui::Rect r = dopus::testing::card_control_rect(w, p, id);
        if (r.empty()) return false;
        const LPARAM at = MAKELPARAM((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(w, WM_LBUTTONUP, 0, at);
        return true;
    };
    const auto fit_line = [&] { return p.ms.fit_label ? p.ms.fit_label->text : std::u16string(); };
    ASSERT_EQ(fit_line().find(u"Fits"), std::u16string::npos) << "the model fits the printer already";
    EXPECT_FALSE(click(kPrintBlockBase + 1)) << "Actual size is offered at the actual size";

    ASSERT_TRUE(click(kPrintBlockBase)) << "the model is too big for the printer and Fit is not offered";
    EXPECT_FLOAT_EQ(p.print_scale, 0.169f) << "220 mm of a 1300 mm model";
    EXPECT_EQ(fit_line().rfind(u"Fits", 0), 0u) << utf16_to_utf8(fit_line());
    EXPECT_NE(fit_line().find(u"at 16.9%"), std::u16string::npos) << utf16_to_utf8(fit_line());

    ASSERT_TRUE(click(kPrintBlockBase + 1)) << "the model is scaled and Actual size is not offered";
    EXPECT_EQ(p.print_scale, 1.0f);
    EXPECT_EQ(fit_line().find(u"Fits"), std::u16string::npos);
    EXPECT_FALSE(click(kPrintBlockBase + 1));
    DestroyWindow(w);
}

// A model whose file states no unit, sized so that no unit can be guessed
// (1.3 units is 13 mm in centimetres and 33 mm in inches): the size card
// offers the unit chips, and a click on one reads the model in that unit,
// as the user's choice, in the size rows and the layer line alike.
TEST(PrintBed, AUnitChipClickedInTheSizeCardReadsTheModelInThatUnit) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = window_showing_the_tetrahedron(dir);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    RECT client{};
    GetClientRect(w, &client);
    ASSERT_TRUE(apply_panel_action(s, w, 444)) << "the size card opens";
    const CardSheet* card = p.sheet(444);
    ASSERT_NE(card, nullptr);
    const auto line = [](const ui::Label* l) { return l ? utf16_to_utf8(l->text) : std::string(); };
    const auto x_row = [&] { return p.ms.size_rows[0] ? utf16_to_utf8(p.ms.size_rows[0]->value) : std::string(); };
    ASSERT_EQ(line(p.ms.units_label), "Units: not stated");
    ASSERT_EQ(line(p.ms.layer_label), "Units: not stated");

    struct Case {
        int32_t chip;
        const char* x;
    };
    const Case cases[] = {{1, "13.0 mm"}, {2, "33.0 mm"}, {3, "1300.0 mm"}, {0, "1.3 mm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        p.layout(client.right, client.bottom);
        const ui::Widget* tile = ui::find_widget(card->root.root.get(), kUnitTileBase + c.chip);
        ASSERT_TRUE(tile && dopus::testing::seen_within(card->root.root.get(), tile) && !tile->rect.empty())
            << "the chip is not shown";
        const LPARAM at = MAKELPARAM((tile->rect.x0 + tile->rect.x1) / 2, (tile->rect.y0 + tile->rect.y1) / 2);
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(w, WM_LBUTTONUP, 0, at);
        EXPECT_EQ(line(p.ms.units_label), "Units: your choice");
        EXPECT_EQ(x_row(), c.x);
        EXPECT_EQ(line(p.ms.layer_label).rfind("Layer ", 0), 0u) << line(p.ms.layer_label);
        ASSERT_NE(p.ms.unit_grid, nullptr);
        EXPECT_EQ(p.ms.unit_grid->selected_id, kUnitTileBase + c.chip);
    }
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
