// The ranges a window adopts the settings of viewer.ini in: clamped values,
// values dropped back to unset, the recording band that replaces a stray
// sample count, and unset values left unset.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tarnwick/viewer_records/settings/settings_adoption.h"

namespace {

using namespace tarnwick::dopus;

// Strays end in one of several ways. Measures and counts go to the nearest bound, as record_fps
// 240 to 120. Choices from a list, such as floor_id 13 or sprite_directions 3, go back to -1,
// which is unset. A negative floor_scale becomes 0, though 0.01 is raised to 0.1.
TEST(SettingsAdoption, ValuesOutsideTheirRangeAreClampedOrDropped) {
    struct Case {
        const char* what;
        std::function<void(ViewerSettings&)> set;
        // Returns double so that one table serves the float and the integer settings alike.
        std::function<double(const ViewerSettings&)> get;
        double want;
    };
    // The two angles differ: floor_rotation 7 stops at a full turn, 6.2831853, while env_yaw
    // wraps, so 7 becomes about 0.7168 and -1 becomes 5.2831853. sprite_maps is a set of bits:
    // 0x35 is 110101 in binary, and 5 is what stays of it once the bits of 0x30 are taken off.
    // Unset values pass through: capture_scale keeps its -1, whereas a stored 0 is raised to 1.
    const Case cases[] = {
        {"floor_scale 20", [](auto& s) { s.floor_scale = 20; }, [](auto& s) { return s.floor_scale; }, 8},
        {"floor_scale 0.01", [](auto& s) { s.floor_scale = 0.01f; }, [](auto& s) { return s.floor_scale; }, 0.1f},
        {"floor_scale -1", [](auto& s) { s.floor_scale = -1; }, [](auto& s) { return s.floor_scale; }, 0},
        {"floor_offset_u 9", [](auto& s) { s.floor_offset_u = 9; }, [](auto& s) { return s.floor_offset_u; }, 4},
        {"floor_offset_v -9", [](auto& s) { s.floor_offset_v = -9; }, [](auto& s) { return s.floor_offset_v; }, -4},
        {"floor_rotation 7", [](auto& s) { s.floor_rotation = 7; }, [](auto& s) { return s.floor_rotation; },
         6.2831853f},
        {"floor_id 13", [](auto& s) { s.floor_id = 13; }, [](auto& s) { return s.floor_id; }, -1},
        {"floor_id 12", [](auto& s) { s.floor_id = 12; }, [](auto& s) { return s.floor_id; }, 12},
        {"env_yaw -1", [](auto& s) { s.env_yaw = -1; }, [](auto& s) { return s.env_yaw; }, 5.2831853f},
        {"env_yaw 7", [](auto& s) { s.env_yaw = 7; }, [](auto& s) { return s.env_yaw; }, 7 - 6.2831853f},
        {"exposure_ev 9", [](auto& s) { s.exposure_ev = 9; }, [](auto& s) { return s.exposure_ev; }, 5},
        {"mesh_gamma 0.5", [](auto& s) { s.mesh_gamma = 0.5f; }, [](auto& s) { return s.mesh_gamma; }, 1},
        {"gamma 0 unset", [](auto& s) { s.gamma = 0; }, [](auto& s) { return s.gamma; }, 0},
        {"gamma 4", [](auto& s) { s.gamma = 4; }, [](auto& s) { return s.gamma; }, 3},
        {"capture_scale 0", [](auto& s) { s.capture_scale = 0; }, [](auto& s) { return s.capture_scale; }, 1},
        {"capture_scale 7", [](auto& s) { s.capture_scale = 7; }, [](auto& s) { return s.capture_scale; }, 4},
        {"capture_scale unset", [](auto&) {}, [](auto& s) { return s.capture_scale; }, -1},
        {"turntable_rate 1", [](auto& s) { s.turntable_rate = 1; }, [](auto& s) { return s.turntable_rate; }, 3},
        {"turntable_rate 500", [](auto& s) { s.turntable_rate = 500; }, [](auto& s) { return s.turntable_rate; }, 180},
        {"time_dock_height -5", [](auto& s) { s.time_dock_height = -5; }, [](auto& s) { return s.time_dock_height; },
         0},
        {"turntable_frames 0", [](auto& s) { s.turntable_frames = 0; }, [](auto& s) { return s.turntable_frames; }, 1},
        {"turntable_frames 10^6", [](auto& s) { s.turntable_frames = 1000000; },
         [](auto& s) { return s.turntable_frames; }, 100000},
        {"turntable_lighting 2", [](auto& s) { s.turntable_lighting = 2; },
         [](auto& s) { return s.turntable_lighting; }, -1},
        {"record_size 4", [](auto& s) { s.record_size = 4; }, [](auto& s) { return s.record_size; }, -1},
        {"record_format 3", [](auto& s) { s.record_format = 3; }, [](auto& s) { return s.record_format; }, 3},
        {"record_fps 0", [](auto& s) { s.record_fps = 0; }, [](auto& s) { return s.record_fps; }, 1},
        {"record_fps 240", [](auto& s) { s.record_fps = 240; }, [](auto& s) { return s.record_fps; }, 120},
        {"sprite_directions 3", [](auto& s) { s.sprite_directions = 3; },
         [](auto& s) { return s.sprite_directions; }, -1},
        {"sprite_frames 1", [](auto& s) { s.sprite_frames = 1; }, [](auto& s) { return s.sprite_frames; }, 2},
        {"sprite_frames 30", [](auto& s) { s.sprite_frames = 30; }, [](auto& s) { return s.sprite_frames; }, 24},
        {"sprite_cell 3", [](auto& s) { s.sprite_cell = 3; }, [](auto& s) { return s.sprite_cell; }, 6},
        {"sprite_cell 12", [](auto& s) { s.sprite_cell = 12; }, [](auto& s) { return s.sprite_cell; }, 11},
        {"sprite_maps 0x35", [](auto& s) { s.sprite_maps = 0x35; }, [](auto& s) { return s.sprite_maps; }, 5},
        {"sprite_pitch -2", [](auto& s) { s.sprite_pitch = -2; }, [](auto& s) { return s.sprite_pitch; }, -1},
    };
    for (const Case& c : cases) {
        // Fresh settings for each case, so the one value the case sets is the only one that
        // departs from the defaults.
        ViewerSettings read;
        c.set(read);
        // The tolerance takes up float rounding, as in 7 - 6.2831853f. For the integer settings it
        // still demands the exact number.
        EXPECT_NEAR(c.get(settings_in_range(read).settings), c.want, 1e-5) << c.what;
    }
}

TEST(SettingsAdoption, TheNotebookRectangleAndTheRecordingBand) {
    ViewerSettings read;
    // Only the width is out of range; the other three values could stand on their own.
    read.notebook_x = 10, read.notebook_y = 20, read.notebook_w = 0, read.notebook_h = 300;
    const ViewerSettings kept = settings_in_range(read).settings;
    EXPECT_EQ(kept.notebook_w, -1) << "a notebook_w of 0 leaves the rectangle unchanged";
    // The x of 10 was fine by itself and still comes back as -1, because a bad width takes the
    // position with it.
    EXPECT_EQ(kept.notebook_x, -1);
    // The same settings with nothing but the width put right: now the x of 10 is kept, so the
    // width alone had caused the drop.
    read.notebook_w = 200;
    EXPECT_EQ(settings_in_range(read).settings.notebook_x, 10);

    // stored is the value read from the settings, band the one expected after adoption, and
    // replaced tells whether the two had to differ.
    struct Band {
        int32_t stored, band;
        bool replaced;
    };
    // -1 is unset and passes through, and 0 and 2 are kept as bands. 7 is no band, so band 1 takes
    // its place and the replacement is flagged.
    for (const Band& b : {Band{-1, -1, false}, Band{0, 0, false}, Band{2, 2, false}, Band{7, 1, true}}) {
        ViewerSettings s;
        s.record_samples = b.stored;
        const SettingsInRange r = settings_in_range(s);
        EXPECT_EQ(r.settings.record_samples, b.band) << b.stored;
        EXPECT_EQ(r.record_samples_replaced, b.replaced) << b.stored;
        // The value that was replaced is handed back beside the settings, here 7. It is looked at
        // only when the flag is set.
        if (b.replaced) { EXPECT_EQ(r.stray_record_samples, b.stored); }
    }
    // Ties the band to its sample count: a stored 7 ends as band 1, which records with 32 samples.
    EXPECT_EQ(record_band_samples[1], 32);
}

}  // namespace
