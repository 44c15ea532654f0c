// The measure and print cards' texts and the model description the panel
// takes: the unit in force, sizes, the fit on a machine, volume, weight,
// layers, and when a reload keeps the print scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/measure_texts.h"

namespace {

using namespace tarnwick::dopus;

// Float for sizes and print scales, while the infinity below is double because the fit takes
// doubles. NaN compares unequal to itself, so it also probes range checks written as comparisons.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kInfD = std::numeric_limits<double>::infinity();

// Only axes with an excess are named, in whole millimetres (2.4 reads 2), and the print scale is
// added only when it is not 1. The ≈ marks a unit that was assumed.
TEST(MeasureTexts, FitOnTheMachine) {
    struct Case {
        bool assumed;
        FitResult fit;
        double print_scale;
        std::u16string text;
    } const cases[] = {
        {false, {true, {0, 0, 0}, 1}, 1, u"Fits"},
        {false, {true, {0, 0, 0}, 1}, 0.5, u"Fits \u00B7 at 50.0%"},
        {false, {false, {10, 0, 3}, 0.8}, 1, u"X over by 10 mm, Z over by 3 mm \u00B7 fits at 80%"},
        {true, {false, {10, 0, 3}, 0.8}, 1, u"\u2248 X over by 10 mm, Z over by 3 mm \u00B7 fits at 80%"},
        {false, {false, {0, 2.4, 0}, 0.5}, 2, u"Y over by 2 mm \u00B7 fits at 50% \u00B7 at 200.0%"},
        // A scale past its range or not finite cannot reach the integer.
        {false, {false, {kInfD, 0, 0}, std::nan("")}, 1, u"X over by 0 mm \u00B7 fits at 0%"},
        {false, {false, {1, 0, 0}, 7}, 1, u"X over by 1 mm \u00B7 fits at 100%"},
    };
    for (const Case& c : cases) EXPECT_EQ(fit_text(c.assumed, c.fit, c.print_scale), c.text);
    // The fourth argument is the height for both shapes. The last is the diameter, which only a
    // round bed uses; there width and depth are ignored.
    EXPECT_EQ(printer_description(false, 220, 220, 250, 0), u"220 \u00D7 220 \u00D7 250 mm");
    EXPECT_EQ(printer_description(true, 0, 0, 300, 180), u"\u00F8 180 \u00D7 300 mm");
}

TEST(MeasureTexts, LayersVolumeAndWeight) {
    // The count is height in millimetres times scale, divided by layer height: 1 unit in
    // centimetres is 10 mm, and 10 / 0.2 = 50. An unknown size, a zero height or an unusable layer
    // height gives 0, 1e30 / 1e-30 is held at UINT32_MAX, and unit 9 counts as millimetres.
    struct Layers {
        bool known;
        int32_t unit;
        double scale, height, layer_height;
        uint32_t count;
    } const layers[] = {
        {true, 0, 1, 10, 0.2, 50},        {true, 1, 1, 1, 0.2, 50},     {true, 0, 0.5, 10, 0.2, 25},
        {true, 0, 1, 10, 0, 0},           {true, 0, 1, 0, 0.2, 0},      {false, 0, 1, 10, 0.2, 0},
        {true, 0, 1, 1e30, 1e-30, UINT32_MAX}, {true, 0, 1, 10, std::nan(""), 0}, {true, 9, 1, 10, 0.2, 50},
    };
    for (const Layers& c : layers)
        EXPECT_EQ(layer_count(c.known, c.unit, c.scale, c.height, c.layer_height), c.count) << c.height;
    // With a count of 0 the text gives the reason: a measured model lacks a unit, otherwise
    // nothing was measured.
    EXPECT_EQ(layer_text(0, true, false, 1, 0.2), u"Units: not stated");
    EXPECT_EQ(layer_text(0, false, false, 1, 0.2), u"Not measured");
    // The height is the layer times its thickness: 25 × 0.2 = 5.00 mm.
    EXPECT_EQ(layer_text(50, true, true, 25, 0.2), u"\u2248 Layer 25 of 50, 5.00 mm up");

    EXPECT_DOUBLE_EQ(volume_cm3(1, 1, 10), 10);  // 10 cm³ in centimetres
    // Volume times density times infill: 10 cm³ × 1.24 × 0.2 = 2.48 g, shown as 2.
    EXPECT_EQ(weight_text(false, 0, 10, 0.2), u"Weight 2 g");
    EXPECT_EQ(weight_text(false, 0, 10, 0), u"Weight 0 g");
    EXPECT_EQ(weight_text(true, 2, 10, 1), u"\u2248 Weight 11 g");
    EXPECT_EQ(volume_text(true, true, false, 12.34), u"Volume 12.3 cm\u00B3");
    EXPECT_EQ(volume_text(true, false, false, 12.34), u"Units: not stated");
    EXPECT_EQ(volume_text(false, true, false, 12.34), u"Not measured");
    EXPECT_EQ(health_status(true, 0, 0), u"Closed");
    // A nonzero third argument is enough for "Not closed", even with the second at 0.
    EXPECT_EQ(health_status(true, 0, 2), u"Not closed");
    // These are the exact digits of the double 1e30. Narrowing the value to float on the way would
    // change them, and the text needs room for 31 digits before the point.
    EXPECT_EQ(size_row_text(true, false, 1e30), u"1000000000000000019884624838656.0 mm");
    EXPECT_EQ(size_row_text(false, false, 5), u"\u2014");
    // Units stated by the file win over the choice and mean metres (3). With nothing stated or
    // chosen (-1), millimetres (0) apply.
    EXPECT_EQ(unit_in_force(0, true), 3);
    EXPECT_EQ(unit_in_force(-1, false), 0);
}

// A zero, negative or NaN side never counts as the same size, even against itself, so an unusable
// size cannot carry a print scale over.
TEST(MeasureTexts, SameSizeRule) {
    struct Case {
        std::array<float, 3> held, now;
        bool same;
    } const cases[] = {
        {{100, 50, 20}, {100.005f, 50, 20}, true},
        {{100, 50, 20}, {101, 50, 20}, false},
        {{0.5f, 0.5f, 0.5f}, {0.50005f, 0.5f, 0.5f}, true},  // the tolerance is at least 0.0001
        {{0, 50, 20}, {0, 50, 20}, false},
        {{-1, 50, 20}, {-1, 50, 20}, false},
        {{kNaN, 50, 20}, {kNaN, 50, 20}, false},
        {{100, 50, 20}, {100, 50, kNaN}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_model_size(c.held, c.now), c.same) << c.now[0];
}

// A unit code of 0 means the file states no units. Materials are left unset, which the info line
// check below relies on.
ModelDescription spider(std::array<float, 3> size, int32_t unit_code = 0) {
    ModelDescription d;
    d.present = true;
    d.triangles = 1368;
    d.vertices = 4104;
    d.format = u"STL";
    d.up_axis = u"Z";
    d.size = size;
    d.unit_code = unit_code;
    d.printable = true;
    return d;
}

TEST(ModelDescription, ReloadsKeepThePrintScaleOnlyForTheSameSize) {
    DisplayPanel panel;
    int guesses = 0;
    // Guesses centimetres for a largest side under 10 and otherwise declines. The counter shows
    // whether the panel asked at all.
    panel.unit_guess = [&](double largest) -> std::optional<int32_t> {
        ++guesses;
        return largest < 10 ? std::optional<int32_t>(1) : std::nullopt;
    };
    // The second argument tells a reload (true) from another file (false). Here the largest side
    // is 4, so the guess is centimetres and the first row reads 40.0 mm, marked as assumed.
    panel.set_model_description(spider({4, 3, 2}), false);
    EXPECT_TRUE(panel.units_assumed);
    EXPECT_EQ(panel.unit, 1);
    EXPECT_TRUE(panel.up_is_z);
    EXPECT_EQ(panel.measure_texts.size_rows[0], u"\u2248 40.0 mm");
    EXPECT_EQ(panel.model_info_lines[3], u"\u2014");  // no materials
    panel.set_print_scale(0.5f);
    // A change of 0.0002 on 4 is within the tolerance and keeps 0.5; the 4.04 below is 1% off and
    // puts the scale back to 1.
    panel.set_model_description(spider({4.0002f, 3, 2}), true);
    EXPECT_EQ(panel.print_scale, 0.5f);
    panel.set_model_description(spider({4.04f, 3, 2}), true);
    EXPECT_EQ(panel.print_scale, 1.0f);

    // The user's unit survives a reload of the same file, with no guess.
    panel.set_unit(0);
    // Taken after the unit is set, so the comparison covers the reload alone.
    const int before = guesses;
    panel.set_model_description(spider({4, 3, 2}), true);
    EXPECT_EQ(panel.unit, 0);
    EXPECT_FALSE(panel.units_assumed);
    EXPECT_EQ(guesses, before);
    EXPECT_EQ(panel.measure_texts.units, u"Units: your choice");

    // Another file forgets the choice; stated units are metres.
    panel.set_model_description(spider({0.1f, 0.1f, 0.1f}, 3), false);
    EXPECT_FALSE(panel.units_chosen);
    EXPECT_EQ(panel.measure_texts.units, u"Units: from the file");
    EXPECT_EQ(panel.measure_texts.size_rows[2], u"100.0 mm");

    // The axis name is matched by case: only a capital Z turns the model's up to Z.
    ModelDescription lower = spider({1, 1, 1});
    lower.up_axis = u"z";
    panel.set_model_description(lower, false);
    EXPECT_FALSE(panel.up_is_z);

    for (float bad : {0.0f, -2.0f, kNaN}) {
        panel.set_print_scale(bad);
        EXPECT_EQ(panel.print_scale, 1.0f) << bad;
    }

    panel.set_model_description(ModelDescription{}, false);
    EXPECT_EQ(panel.measure_texts.units, u"No model open");
    EXPECT_FALSE(panel.available(16));
    for (const std::u16string& line : panel.model_info_lines) EXPECT_EQ(line, u"\u2014");
}

TEST(ModelDescription, LayerSliderStartsHalfWayAndStaysInRange) {
    DisplayPanel panel;
    // Set before the description, because the layer count and the starting layer are worked out
    // when the model arrives: 10000 mm / 0.2 = 50000 layers, half of which is 25000.
    panel.layer_height = 0.2f;
    panel.set_model_description(spider({10, 10, 10}, 1), false);  // metres: 10 m high
    EXPECT_EQ(panel.measure_texts.layer_count, 50000u);
    EXPECT_EQ(panel.layer, 25000.0f);
    // Writing the field does not limit it; the refresh pulls it back to the layer count.
    panel.layer = 1e9f;
    panel.refresh_print_cards();
    EXPECT_EQ(panel.layer, 50000.0f);
    panel.layer_height = 1e-30f;
    panel.refresh_print_cards();
    EXPECT_EQ(panel.measure_texts.layer_count, UINT32_MAX);
}

}  // namespace

TEST(MeasureTexts, FitOnRectangularAndRoundBeds) {
    // A round bed takes its diameter from width and ignores depth. The footprint's diagonal must
    // fit: 100 × 100 gives 141.42, so X and Y are both reported 21.42 over 120. The scale is the
    // tightest ratio, capped at 1. A bed without height fits nothing yet reports no excess and
    // scale 1, while an infinite size gives scale 0.
    const struct {
        const char* what;
        std::array<double, 3> size;
        double width, depth, height;
        bool circular;
        bool fits;
        std::array<double, 3> excess;
        double scale;
    } cases[] = {
        {"fits, never enlarged", {100, 100, 100}, 220, 220, 250, false, true, {0, 0, 0}, 1},
        {"wide", {300, 100, 100}, 220, 220, 250, false, false, {80, 0, 0}, 220.0 / 300},
        {"deep", {100, 300, 100}, 220, 200, 250, false, false, {0, 100, 0}, 200.0 / 300},
        {"tall", {100, 100, 500}, 220, 220, 250, false, false, {0, 0, 250}, 0.5},
        {"round bed: the diagonal counts", {100, 100, 100}, 120, 0, 200, true, false, {21.421356, 21.421356, 0},
         120 / 141.421356},
        {"round bed: fits inside the circle", {50, 50, 50}, 120, 0, 200, true, true, {0, 0, 0}, 1},
        {"round bed and too tall", {50, 50, 400}, 120, 0, 200, true, false, {0, 0, 200}, 0.5},
        {"no height", {10, 10, 10}, 200, 200, 0, false, false, {0, 0, 0}, 1},
        {"a size that is not finite", {kInfD, 10, 10}, 200, 200, 200, false, false, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FitResult fit = fit_on_bed(c.size, c.width, c.depth, c.height, c.circular);
        EXPECT_EQ(fit.fits, c.fits);
        // The expected diagonals are written to six decimals, so exact equality would fail.
        for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(fit.excess[a], c.excess[a], 1e-4) << a;
        EXPECT_NEAR(fit.scale, c.scale, 1e-6);
    }
}
