// A two-channel normal map opened in a real window under wine: the file
// stores only x and y, and the pane shows the map with its third channel
// rebuilt, whether the channels were stored unsigned or signed.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::pump_until;
namespace fs = std::filesystem;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A 4 x 4 DDS of one BC5 block (DXGI format 83 unsigned, 84 signed) whose
// two channels hold `x` and `y` at every texel.
std::vector<uint8_t> bc5_file(uint32_t format, uint8_t x, uint8_t y) {
    std::vector<uint8_t> b(148 + 16, 0);
    std::memcpy(b.data(), "DDS ", 4);
    put32(b, 4, 124);
    put32(b, 12, 4);   // height
    put32(b, 16, 4);   // width
    put32(b, 28, 1);   // one level
    put32(b, 76, 32);  // pixel format size
    put32(b, 80, 0x4);
    std::memcpy(b.data() + 84, "DX10", 4);
    put32(b, 128, format);
    put32(b, 132, 3);  // a 2-D texture
    put32(b, 140, 1);  // one array slice
    // Each channel's block: both end points the value, every index 0.
    b[148] = b[149] = x;
    b[156] = b[157] = y;
    return b;
}

// The pane's pixel at its centre, red, green and blue.
std::array<int, 3> pane_centre(const ViewerState& s) {
    const PaneBuffer& f = s.pane_frame.buffer;
    const uint8_t* p = &(*f.pixels)[(size_t(f.height / 2) * uint32_t(f.width) + uint32_t(f.width / 2)) * 4];
    return {p[2], p[1], p[0]};
}

TEST(TwoChannelMaps, APaneShowsTheNormalMapsRebuiltThirdChannel) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    struct Case {
        const char* what;
        const char* name;
        uint32_t format;
        uint8_t x, y;
        bool blue_bright;  // the rebuilt z is near 1, else near 0
    } cases[] = {
        // (0.5, 0.5) points straight out of the surface: z = 1.
        {"unsigned, flat", "flat.dds", 83, 128, 128, true},
        // Signed 0 is the same direction.
        {"signed, flat", "signed.dds", 84, 0, 0, true},
        // x = 1 lies in the surface: z = 0, blue half way.
        {"unsigned, tilted", "tilted.dds", 83, 255, 128, false},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / c.name;
        tw_test::write_all(file, bc5_file(c.format, c.x, c.y));
        const std::wstring wide = file.wstring();
        ASSERT_TRUE(open_file(s, w, wide.c_str(), OpenOptions{})) << c.what;
        ASSERT_TRUE(pump_until([&] { return !s.pending_open; }, 30000)) << c.what;
        ASSERT_TRUE(s.opening.last_open_ok) << c.what;
        ASSERT_EQ(s.shown_image.samples.size(), 64u) << c.what;
        // The picture as shown: x and y kept, z in blue (as z * 0.5 + 0.5).
        const float blue = s.shown_image.samples[2];
        EXPECT_NEAR(blue, c.blue_bright ? 1.0f : 0.5f, 0.02f) << c.what;
        // Without the third channel the map would show no blue at all. The
        // pane may still hold the previous picture for a paint or two.
        const int least = c.blue_bright ? 200 : 100;
        std::array<int, 3> rgb{};
        pump_until(
            [&] {
                InvalidateRect(w, nullptr, FALSE);
                UpdateWindow(w);
                rgb = pane_centre(s);
                return rgb[2] > least;
            },
            3000);
        EXPECT_GT(rgb[2], least) << c.what << ": the pane shows blue " << rgb[2];
    }
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
