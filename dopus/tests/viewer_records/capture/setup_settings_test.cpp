/*
 * Checks the copying between a scene setup and the viewer's settings in both directions.
 * copy_setup_settings brings a SceneState into ViewerSettings and holds its values to their
 * ranges, and settings_into_setup writes the settings back into a SceneState. Numbers past an end
 * are moved to that end, while choices out of range are ignored. The settings use -1 for "never
 * set", so 0 is a real value that has to survive the trip.
 */
#include "tarnwick/viewer_records/capture/setup_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tarnwick::dopus;

// Each value at and past its ends, and the values taken only when in range
// (which otherwise keep the setting as it was).
TEST(SetupSettings, EachValueIsHeldToItsRange) {
    SceneState low;
    low.spin_frames = 0;
    low.record_fps = 0;
    low.capture_scale = 0;
    low.sprite_frames = 1;
    low.sprite_cell = 4;
    low.sprite_pitch = -10;
    // The same settings take both the low and the high setup, so the second copy must also
    // overwrite the lower ends left by the first.
    ViewerSettings v;
    // Moving a value to the end of its range is not reported as a failure; the result is still
    // true.
    EXPECT_TRUE(copy_setup_settings(low, v));
    EXPECT_EQ(v.turntable_frames, 1);
    EXPECT_EQ(v.record_fps, 1);
    EXPECT_EQ(v.capture_scale, 1);
    EXPECT_EQ(v.sprite_frames, 2);
    EXPECT_EQ(v.sprite_cell, 6);
    EXPECT_EQ(v.sprite_pitch, 0.0f);

    SceneState high;
    high.spin_frames = 100001;
    high.record_fps = 121;
    high.capture_scale = 5;
    high.sprite_frames = 25;
    high.sprite_cell = 12;
    high.sprite_pitch = 91;
    high.sprite_padding = 200;
    // Both sets of bits carry more than the settings hold: 0x1F comes out as 0xF and 0xF3 as 0x3.
    high.sprite_maps = 0x1F;
    high.sprite_engines = 0xF3;
    EXPECT_TRUE(copy_setup_settings(high, v));
    EXPECT_EQ(v.turntable_frames, 100000);
    EXPECT_EQ(v.record_fps, 120);
    EXPECT_EQ(v.capture_scale, 4);
    EXPECT_EQ(v.sprite_frames, 24);
    EXPECT_EQ(v.sprite_cell, 11);
    EXPECT_EQ(v.sprite_pitch, 90.0f);
    EXPECT_EQ(v.sprite_padding, 64);
    EXPECT_EQ(v.sprite_maps, 0xF);
    EXPECT_EQ(v.sprite_engines, 0x3);

    // Choices out of range leave the setting; a samples band out of range
    // becomes band 1 and is reported.
    ViewerSettings kept;
    // Valid values are put in first, so that a setting left alone can be told from one cleared or
    // moved to an end. Format 4 moved to the end would give 3, which is accepted further down, and
    // not the 2 expected here.
    kept.record_format = 2;
    kept.record_size = 3;
    kept.turntable_lighting = 1;
    kept.sprite_directions = 2;
    kept.sprite_pitch = 30;
    SceneState odd;
    odd.record_format = 4;
    odd.record_size = 9;
    odd.spin_lighting = 2;
    odd.sprite_directions = 3;
    odd.record_samples = 5;
    // NaN compares false with both ends of a range, so plain limits alone would let it through.
    // The pitch must stay at 30.
    odd.sprite_pitch = std::numeric_limits<float>::quiet_NaN();
    // The false result does not undo the copy: band 1 is stored all the same.
    EXPECT_FALSE(copy_setup_settings(odd, kept));
    EXPECT_EQ(kept.record_format, 2);
    EXPECT_EQ(kept.record_size, 3);
    EXPECT_EQ(kept.turntable_lighting, 1);
    EXPECT_EQ(kept.sprite_directions, 2);
    EXPECT_EQ(kept.record_samples, 1);
    EXPECT_EQ(kept.sprite_pitch, 30.0f);

    // The same settings are used again, so the new format and samples must replace the kept ones.
    // The setup's flags are booleans and arrive as 1.
    SceneState fine;
    fine.record_format = 3;
    fine.record_samples = 2;
    fine.capture_transparent = true;
    fine.spin_reverse = true;
    fine.sprite_poles = true;
    EXPECT_TRUE(copy_setup_settings(fine, kept));
    EXPECT_EQ(kept.record_format, 3);
    EXPECT_EQ(kept.record_samples, 2);
    EXPECT_EQ(kept.capture_transparent, 1);
    EXPECT_EQ(kept.turntable_reverse, 1);
    EXPECT_EQ(kept.sprite_poles, 1);
}

// Settings kept into a setup come back unchanged when it is applied; those
// never set (-1) leave the setup's own values.
TEST(SetupSettings, KeptSettingsComeBackAsTheyWere) {
    // The sprite frames and the record size, among others, stay unset. Samples, ground shadow and
    // lock are 0 on purpose, since a zero must be written and not taken for unset.
    ViewerSettings v;
    v.turntable_frames = 48;
    v.turntable_reverse = 1;
    v.record_fps = 24;
    v.record_format = 2;
    v.record_samples = 0;
    v.capture_scale = 3;
    v.capture_transparent = 1;
    v.capture_ground_shadow = 0;
    v.sprite_directions = 2;
    v.sprite_cell = 7;
    v.sprite_lock = 0;
    v.sprite_pitch = 30;
    v.sprite_padding = 5;
    SceneState st;
    // Put in before the settings are written, so that an unset -1 copied over it would show. The
    // 12 is then read back below with the rest.
    st.sprite_frames = 12;
    settings_into_setup(v, st);
    EXPECT_EQ(st.sprite_frames, 12u) << "an unset setting changed the setup";
    EXPECT_EQ(st.record_size, SceneState{}.record_size);
    // Starts unset, so what is read here can only have come through the setup.
    ViewerSettings back;
    EXPECT_TRUE(copy_setup_settings(st, back));
    EXPECT_EQ(back.turntable_frames, 48);
    EXPECT_EQ(back.turntable_reverse, 1);
    EXPECT_EQ(back.record_fps, 24);
    EXPECT_EQ(back.record_format, 2);
    EXPECT_EQ(back.record_samples, 0);
    EXPECT_EQ(back.capture_scale, 3);
    EXPECT_EQ(back.capture_transparent, 1);
    EXPECT_EQ(back.capture_ground_shadow, 0);
    EXPECT_EQ(back.sprite_directions, 2);
    EXPECT_EQ(back.sprite_frames, 12);
    EXPECT_EQ(back.sprite_cell, 7);
    EXPECT_EQ(back.sprite_lock, 0);
    EXPECT_FLOAT_EQ(back.sprite_pitch, 30.0f);
    EXPECT_EQ(back.sprite_padding, 5);
}

}  // namespace
