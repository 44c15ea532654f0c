// Model sizes in millimetres, their label, and the size badge on pictures
// (the badge's text needs GDI: its cases run under wine only).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/panels/display/model_size.h"
#include "test_support.h"

using namespace tarnwick::dopus;

namespace {

TEST(ModelSize, UnitsAreGuessedOnlyWhenOneFits) {
    const struct {
        double largest;
        std::optional<int32_t> unit;
    } cases[] = {
        // 5 and 30 are plausible in more than one unit.
        {100, 0}, {0.1, 3}, {10, std::nullopt}, {0.2, std::nullopt}, {5, std::nullopt}, {400, 0}, {401, std::nullopt},
        {30, std::nullopt}, {0.005, 3}, {0, std::nullopt}, {-5, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(guess_model_unit(c.largest), c.unit) << c.largest;
}

TEST(ModelSize, LabelsOfStatedAssumedAndUnknownSizes) {
    const struct {
        const char* what;
        float x, y, z;
        bool states;
        ModelSizeKind kind;
        std::u16string label;
    } cases[] = {
        {"stated metres", 0.12f, 0.08f, 0.045f, true, ModelSizeKind::stated, u"120 \u00D7 80 \u00D7 45 mm"},
        {"assumed millimetres", 120, 80, 45, false, ModelSizeKind::assumed, u"\u2248 120 \u00D7 80 \u00D7 45 mm"},
        {"three units fit", 12, 8, 4.5f, false, ModelSizeKind::none, u""},
        {"nothing", 0, 0, 0, true, ModelSizeKind::none, u""},
        {"not finite", std::numeric_limits<float>::infinity(), 1, 1, true, ModelSizeKind::none, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelSize s = model_size_mm(c.x, c.y, c.z, c.states);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(size_label(s), c.label);
    }
    EXPECT_TRUE(format_states_unit(u"GLB"));
    EXPECT_FALSE(format_states_unit(u"glb")) << "compared exactly, upper case";
    EXPECT_FALSE(format_states_unit(u"STL"));
    EXPECT_TRUE(is_printable_mesh_format(u"VRML"));
    EXPECT_FALSE(is_printable_mesh_format(u"FBX"));
    const std::array<float, 3> card = panel_extents_mm(1, 2, 3, 1, false);
    EXPECT_EQ(card, (std::array<float, 3>{10, 30, 20}));
    EXPECT_EQ(panel_extents_mm(1, 2, 3, 2, true), (std::array<float, 3>{25.4f, 50.8f, 76.2f}));
}

bool has_badge_text() {
    BadgeText m;
    return measure_badge_text(u"120 mm", 14, m);
}

TEST(ModelSize, TheBadgeIsStampedAtTheFootOrNotAtAll) {
    // Too small, a short buffer or empty text: refused, untouched.
    std::vector<uint8_t> small(127 * 256 * 4, 7);
    EXPECT_FALSE(stamp_size_badge(small, 127, 256, u"120 mm"));
    std::vector<uint8_t> square(256 * 256 * 4, 7);
    EXPECT_FALSE(stamp_size_badge(std::span(square).first(square.size() - 4), 256, 256, u"120 mm"));
    EXPECT_FALSE(stamp_size_badge(square, 256, 256, u""));
    EXPECT_EQ(square, std::vector<uint8_t>(256 * 256 * 4, 7));
    if (!has_badge_text()) GTEST_SKIP() << "no GDI text here";

    // A label wider than the picture: not drawn, nothing changes.
    EXPECT_FALSE(stamp_size_badge(square, 256, 256, std::u16string(80, u'W')));
    EXPECT_EQ(square, std::vector<uint8_t>(256 * 256 * 4, 7));

    // On a transparent picture: the pill is in the lower part, centred,
    // opaque enough to see, and light text is inside it.
    std::vector<uint8_t> clear(256 * 256 * 4, 0);
    ASSERT_TRUE(stamp_size_badge(clear, 256, 256, u"\u2248 120 \u00D7 80 \u00D7 45 mm"));
    int32_t top = 256, bottom = -1, left = 256, right = -1, light = 0;
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            const uint8_t* p = &clear[(size_t(y) * 256 + size_t(x)) * 4];
            if (p[3] == 0) continue;
            top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
            light += p[1] > 150;
        }
    EXPECT_GT(top, 256 / 2) << "the pill sits at the foot";
    EXPECT_LT(bottom, 256 - 5) << "above its margin (lround(14 x 0.45) = 6)";
    EXPECT_NEAR((left + right) / 2.0, 127.5, 1.5);
    EXPECT_GT(light, 20) << "the label's letters";
    EXPECT_EQ(clear[(size_t(bottom - 2) * 256 + size_t(128)) * 4 + 3] > 150, true) << "the pill is dark and opaque";
    // Before its letters, at its rounded end, the pill itself covers the
    // transparent ground.
    const uint8_t* end = &clear[(size_t(top + bottom) / 2 * 256 + size_t(left + 4)) * 4];
    EXPECT_GT(end[3], 150) << "the pill is opaque over a transparent picture";
    EXPECT_LT(end[1], 60) << "and dark";
    // TW_BADGE_OUT names a folder to look at the badge on a grey picture in.
    if (const char* out = std::getenv("TW_BADGE_OUT")) {
        std::vector<uint8_t> grey(256 * 256 * 4, 200);
        ASSERT_TRUE(stamp_size_badge(grey, 256, 256, u"\u2248 120 \u00D7 80 \u00D7 45 mm"));
        tw_test::write_all(std::filesystem::path(out) / "badge.png", tarnwick::encode_png(grey, 256, 256, 0));
    }
}

}  // namespace
