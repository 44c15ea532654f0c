// The thumbnail's base render settings and each argument's range.
#include <gtest/gtest.h>

#include "tarnwick/viewer/thumbnail_settings.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

// Checks how the thumbnail's arguments are laid over the default render settings: a value in range
// replaces its field, one outside leaves the default. One argument struct is changed step by step,
// so later checks still carry earlier values and the order of the blocks matters.
TEST(ThumbnailSettings, BaseSettingsAndEachArgumentInItsRange) {
    const wire::RenderSettings defaults;
    ThumbnailSettingsArgs a;
    a.output_width = 320;
    a.output_height = 200;
    wire::RenderSettings s = thumbnail_render_settings(a);
    EXPECT_EQ(s.output_width, 320u);
    EXPECT_EQ(s.output_height, 200u);
    EXPECT_EQ(s.supersample, 2u);
    EXPECT_FLOAT_EQ(s.background_r, 0.08f);
    EXPECT_FLOAT_EQ(s.background_b, 0.09f);
    EXPECT_FLOAT_EQ(s.key_light_dir_x, -0.4f);
    EXPECT_FLOAT_EQ(s.key_light_dir_z, 0.5f);
    EXPECT_EQ(s.flags, defaults.flags);
    EXPECT_EQ(s.env_id, defaults.env_id);
    EXPECT_EQ(s.floor_id, defaults.floor_id);
    EXPECT_EQ(s.display_mode, defaults.display_mode);

    a.floor = 0;
    // 0xE0 is bits 5 to 7, which the floor argument clears or sets together.
    EXPECT_EQ(thumbnail_render_settings(a).flags, defaults.flags & ~0xE0u);
    a.floor = 1;
    EXPECT_EQ(thumbnail_render_settings(a).flags, defaults.flags | 0xE0u);
    a.floor = -1;
    a.flag_bits = int32_t(1u << 26);
    s = thumbnail_render_settings(a);
    // Bits 25 and 26 are replaced as a pair, so passing bit 26 alone also clears bit 25.
    EXPECT_EQ(s.flags, (defaults.flags & ~(3u << 25)) | (1u << 26));
    a.flag_bits = -1;
    // 13 and 24 are one past the highest values accepted, 12 and 23, which are tried further down.
    a.floor_id = 13;
    a.display_mode = 24;
    a.env_id = 5;
    a.has_exposure_ev = true;
    a.exposure_ev = 1.5f;
    s = thumbnail_render_settings(a);
    EXPECT_EQ(s.floor_id, defaults.floor_id);
    EXPECT_EQ(s.display_mode, defaults.display_mode);
    EXPECT_EQ(s.env_id, 5u);
    EXPECT_FLOAT_EQ(s.exposure_ev, 1.5f);
    EXPECT_FLOAT_EQ(s.env_yaw, defaults.env_yaw);
    a.floor_id = 12;
    a.display_mode = 23;
    s = thumbnail_render_settings(a);
    EXPECT_EQ(s.floor_id, 12u);
    EXPECT_EQ(s.display_mode, 23u);
    EXPECT_EQ(default_floor_shown(), (defaults.flags & 0x20u) != 0);
}
