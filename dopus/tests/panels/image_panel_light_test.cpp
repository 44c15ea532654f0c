// The image panel's Light mode cards as the viewer fills them: the analysis
// rows and histogram, the brightest region's direction or its absence, the
// HDRI state and the probe picture.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/panels/image/image_panel.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus::image;

Image filled(uint32_t w, uint32_t h, float v) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * h * 4, v);
    return img;
}

ExposureState linear_tone() {
    ExposureState t;
    t.tonemap_op = 0;
    return t;
}

constexpr int32_t kPaneW = 1280, kPaneH = 720;

// The panel in Light mode over a 1280 x 720 pane, painted with the CPU
// painter over a flat grey pane.
struct PaintedPanel {
    ImagePanel p;
    std::vector<uint8_t> px;
    PaintedPanel() {
        p.set_light_availability(true, false, u"");
        p.set_mode(1);
        p.set_toolbar_state(true);
    }
    void paint() {
        p.layout(kPaneW, kPaneH);
        px.assign(size_t(kPaneW) * kPaneH * 4, 40);
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        ui::Canvas canvas = ui::Canvas::over(px.data(), kPaneW, kPaneH);
        ui::PaintOutput out;
        p.paint(canvas, out);
    }
    // Blue, green, red of a pane pixel.
    const uint8_t* at(int32_t x, int32_t y) const { return &px[(size_t(y) * kPaneW + size_t(x)) * 4]; }
};

std::u16string value(const ui::StatRow* row) { return row ? row->value : u"(no row)"; }

bool starts_with(const std::u16string& s, const std::u16string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST(ImagePanelLight, InvalidAnalysisClearsTheCards) {
    ImagePanel p;
    p.set_analysis(analyse_exposure(filled(4, 2, 1.0f)), linear_tone());
    p.set_analysis(ExposureAnalysis{}, linear_tone());
    ASSERT_NE(p.histogram, nullptr);
    EXPECT_TRUE(p.histogram->bins.empty());
    EXPECT_EQ(p.histogram->bar_colours.size(), 128u);
    EXPECT_EQ(p.histogram->marker_a, -1.0f);
    EXPECT_EQ(p.histogram->marker_b, -1.0f);
    for (const ui::StatRow* row : p.analyse_rows) EXPECT_EQ(value(row), u"-");
    for (const ui::StatRow* row : p.sun_rows) EXPECT_EQ(value(row), u"-");
    EXPECT_FALSE(p.sun_note->visible);
    EXPECT_TRUE(p.sun_note->text.empty());
}

TEST(ImagePanelLight, MapsAndPictures) {
    ImagePanel p;
    // A 2:1 map: direction and solid angle shown, no note.
    Image map = filled(400, 200, 0.18f);
    for (int c = 0; c < 3; ++c) map.pixels[(size_t(0) * 400 + 200) * 4 + c] = 500.0f;
    p.set_analysis(analyse_exposure(map), linear_tone());
    EXPECT_TRUE(starts_with(value(p.sun_rows[0]), u"az ")) << std::string(value(p.sun_rows[0]).begin(), value(p.sun_rows[0]).end());
    EXPECT_NE(value(p.sun_rows[0]).find(u"el +8"), std::u16string::npos);
    EXPECT_NE(value(p.sun_rows[2]).find(u" sr  (1 px)"), std::u16string::npos);
    EXPECT_EQ(value(p.sun_rows[1]), u"500");
    EXPECT_FALSE(p.sun_note->visible);
    EXPECT_EQ(p.histogram->bins.size(), 128u);
    EXPECT_EQ(p.histogram->bins[64], 400u * 200 - 1);
    EXPECT_LT(p.histogram->marker_a, p.histogram->marker_b);  // the low mark below the high one
    EXPECT_GE(p.histogram->marker_a, 0.0f);
    EXPECT_EQ(value(p.analyse_rows[0]), u"+0.00 EV");
    EXPECT_EQ(value(p.analyse_rows[2]), u"0.00%");  // one pixel in 80,000 clips high
    // A 4:3 picture: "-" for the direction, only a pixel count, the note.
    p.set_analysis(analyse_exposure(filled(40, 30, 2.0f)), linear_tone());
    EXPECT_EQ(value(p.sun_rows[0]), u"-");
    EXPECT_EQ(value(p.sun_rows[2]), u"1200 px");
    EXPECT_EQ(value(p.analyse_rows[2]), u"100.00%");
    EXPECT_TRUE(p.sun_note->visible);
    EXPECT_EQ(p.sun_note->text, u"Not 2:1 - no direction claimed");
}

TEST(ImagePanelLight, RealMaps) {
    // The repository's studio map is 2:1: the Direction row carries azimuth
    // and elevation.
    const std::vector<uint8_t> hdr = tw_test::read_all(tw_test::testdata("../assets/environments/studio_small_09_4k.hdr"));
    ASSERT_FALSE(hdr.empty());
    const DecodeOutcome studio = image_decoders().decode(hdr);
    ASSERT_TRUE(studio.ok()) << studio.error();
    ImagePanel p;
    p.set_analysis(analyse_exposure(studio.value()), linear_tone());
    const std::u16string direction = value(p.sun_rows[0]);
    EXPECT_TRUE(starts_with(direction, u"az ")) << std::string(direction.begin(), direction.end());
    EXPECT_NE(direction.find(u"  el "), std::u16string::npos);
    EXPECT_FALSE(p.sun_note->visible);
    EXPECT_TRUE(p.analysis.over_white);

    const std::filesystem::path samples = tw_test::sample_folder("samples-openexr", "fetch-image-samples.sh");
    if (samples.empty()) GTEST_SKIP() << "OpenEXR's test pictures are not at hand";
    const DecodeOutcome exr = image_decoders().decode(tw_test::read_all(samples / "comp_piz.exr"));
    ASSERT_TRUE(exr.ok()) << exr.error();
    ASSERT_NE(uint64_t(exr.value().width), uint64_t(exr.value().height) * 2);
    p.set_analysis(analyse_exposure(exr.value()), linear_tone());
    EXPECT_EQ(value(p.sun_rows[0]), u"-");
    EXPECT_TRUE(p.sun_note->visible);
    EXPECT_EQ(p.sun_note->text, u"Not 2:1 - no direction claimed");
}

TEST(ImagePanelLight, HdriStates) {
    ImagePanel p;
    p.hdri_note->text = u"kept";
    struct Case {
        bool gallery, known;
        const char16_t* row;
        bool button, badge;
    } cases[] = {{false, false, u"Unknown", false, false}, {false, true, u"Not yet", true, false},
                 {true, true, u"Yes", false, true}};
    for (const Case& c : cases) {
        p.set_hdri_state(c.gallery, c.known, u"");
        EXPECT_EQ(value(p.hdri_row), c.row);
        EXPECT_EQ(p.use_hdri_button->enabled, c.button) << std::string(c.row, c.row + 3);
        EXPECT_EQ(p.hdri_card_button->dot, c.badge);
        EXPECT_EQ(p.hdri_note->text, u"kept");
    }
    p.set_hdri_state(false, true, u"");
    p.set_hdri_busy(true);
    EXPECT_FALSE(p.use_hdri_button->enabled);
    p.set_hdri_busy(false);
    EXPECT_FALSE(p.use_hdri_button->enabled);  // until the next state
    p.set_hdri_state(false, true, u"Added - the renderer can name it now");
    EXPECT_TRUE(p.use_hdri_button->enabled);
    EXPECT_EQ(p.hdri_note->text, u"Added - the renderer can name it now");
    p.set_probe_note(u"");
    EXPECT_EQ(p.hdri_note->text, u"Probes need a map the renderer can name");
}

TEST(ImagePanelLight, ProbePicture) {
    ImagePanel p;
    const std::vector<uint8_t> pixels(size_t(456) * 190 * 4, 200);
    p.set_probes_busy(true);
    EXPECT_EQ(p.probe_note->text, u"Lighting them with this map...");
    p.set_probes_busy(false);
    EXPECT_EQ(p.probe_note->text, u"Lighting them with this map...");
    p.set_probes({pixels.data(), pixels.size(), 456, 190}, u"");
    EXPECT_TRUE(p.probe_figure->picture.valid_picture());
    EXPECT_TRUE(p.probe_note->text.empty());
    // One byte short of 456 x 190 x 4: the placeholder and the gallery hint.
    p.set_probes({pixels.data(), 346559, 456, 190}, u"");
    EXPECT_FALSE(p.probe_figure->picture.valid_picture());
    EXPECT_EQ(p.probe_note->text, u"Add this map to your gallery to light them");
    p.set_probes({}, u"This map could not be rendered");
    EXPECT_EQ(p.probe_note->text, u"This map could not be rendered");
}

// What the Analyse card shows of the clip points: the grey mark where the
// display clips to black, left of the picture's 18% grey bar, and the red
// mark where it clips to white, right of it; two stops less exposure move
// both two stops (7.1 bins) to the bright side.
TEST(ImagePanelLight, TheClipMarksAsPainted) {
    PaintedPanel pp;
    pp.p.toggle_popup(image_ids::kAnalyseCard, 0);
    // One bar, as tall as the histogram, at bin 30: 9.56 stops below 18% grey.
    const Image dark = filled(40, 20, 0.18f * std::exp2(-34 * 0.28125f));
    struct Mark {
        double grey_x, red_x;
    };
    auto marks = [&](float ev) {
        ExposureState tone = linear_tone();
        tone.ev = ev;
        pp.p.set_analysis(analyse_exposure(dark), tone);
        pp.paint();
        const ui::Rect h = pp.p.histogram->rect;
        const double bin = h.width() / 128.0;
        // The strongest grey and red columns along a row near the top, in
        // bins from the histogram's left edge, away from the picture's own
        // bar.
        Mark m{-1, -1};
        int32_t best_grey = 0, best_red = 0;
        for (int32_t x = h.x0; x < h.x1; ++x) {
            if (x >= h.x0 + int32_t(29 * bin) && x <= h.x0 + int32_t(32 * bin)) continue;
            const uint8_t* c = pp.at(x, h.y0 + 4);
            const int32_t b = c[0], g = c[1], r = c[2];
            const int32_t redness = r - (g + b) / 2;
            const int32_t greyness = std::abs(r - g) < 16 && std::abs(b - g) < 16 ? r : 0;
            if (redness > best_red) best_red = redness, m.red_x = (x - h.x0) / bin;
            if (greyness > best_grey) best_grey = greyness, m.grey_x = (x - h.x0) / bin;
        }
        EXPECT_GT(best_red, 60) << "no red mark at EV " << ev;
        EXPECT_GT(best_grey, 70) << "no grey mark at EV " << ev;
        return m;
    };
    const Mark at0 = marks(0);
    EXPECT_LT(at0.grey_x, 63.0) << "the clip-to-black mark sits on the dark side";
    EXPECT_GT(at0.red_x, 66.0) << "the clip-to-white mark sits on the bright side";
    const Mark less = marks(-2);
    EXPECT_NEAR(less.grey_x - at0.grey_x, 2 / 0.28125, 1.0);
    EXPECT_NEAR(less.red_x - at0.red_x, 2 / 0.28125, 1.0);
}

// The HDRI and Probes toolbar buttons carry an accent strip along their
// foot while their job runs, and lose it when the job ends.
TEST(ImagePanelLight, BusyButtonsShowTheirStrip) {
    PaintedPanel pp;
    struct Case {
        const char* name;
        void (ImagePanel::*set_busy)(bool);
        ui::IconButton* ImagePanel::*button;
    } cases[] = {{"hdri", &ImagePanel::set_hdri_busy, &ImagePanel::hdri_card_button},
                 {"probes", &ImagePanel::set_probes_busy, &ImagePanel::probe_card_button}};
    auto strip_shown = [&](const ui::IconButton& b) {
        const uint8_t* c = pp.at((b.rect.x0 + b.rect.x1) / 2, b.rect.y1 - 1);
        return c[2] > 200 && c[1] > 130 && c[0] < 100;  // the accent, #E8A33D
    };
    for (const Case& c : cases) {
        ui::IconButton* button = pp.p.*c.button;
        ASSERT_NE(button, nullptr) << c.name;
        pp.paint();
        ASSERT_FALSE(button->rect.empty()) << c.name << ": not on the toolbar";
        EXPECT_FALSE(strip_shown(*button)) << c.name << " before its job";
        (pp.p.*c.set_busy)(true);
        pp.paint();
        EXPECT_TRUE(strip_shown(*button)) << c.name << " while its job runs";
        (pp.p.*c.set_busy)(false);
        pp.paint();
        EXPECT_FALSE(strip_shown(*button)) << c.name << " after its job";
    }
}
