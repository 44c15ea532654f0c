// The lighting card's rings place the three rig lights: a drag on a
// handle in a real viewer window aims that light and makes it the light
// the card edits.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/ui/orbit_rings.h"
#include "viewer_window/input/input_test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Sends mouse messages to a viewer window and reads the outcome from the panel's lighting rig,
// then in a second test reads the colours of the painted handles from the window's pixels. Both
// tests apply setup 0, open the lighting card and lay the panel out before they ask the rings
// where a handle stands. The handle positions are window pixels, so they serve both as the start
// of a drag and as the place to sample.
constexpr float kPi = 3.14159265f;

TEST(LightRings, DraggingAHandleAimsItsLightAndChoosesIt) {
    OwnedViewer v(make_viewer_window(0, 900, 700, false));
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = s.display_panel;
    p.apply_lighting_setup(0);
    ASSERT_TRUE(p.lighting.rig.master);
    ASSERT_EQ(p.lighting.selected_light, 0);
    // The lighting card opened from its rail entry.
    RECT client{};
    GetClientRect(v.w, &client);
    // The call is a toggle, so it is made only when the card is not the open one already.
    if (p.open_card != lighting_ids::kCard) p.toggle_popup(lighting_ids::kCard);
    p.layout(client.right, client.bottom);
    const CardSheet* sheet = p.sheet(lighting_ids::kCard);
    ASSERT_TRUE(sheet && sheet->shown) << "the lighting card is not shown";
    ASSERT_NE(p.lc.light_rings, nullptr);
    const ::tarnwick::ui::OrbitRings& widget = *p.lc.light_rings;
    ASSERT_FALSE(widget.rect.empty()) << "the rings are not laid out";
    ASSERT_TRUE(widget.enabled);
    const ::tarnwick::ui::Rect disc = widget.square();
    const int32_t cx = (disc.x0 + disc.x1) / 2, cy = (disc.y0 + disc.y1) / 2;
    const int32_t u = disc.width() / 2 - 10;  // the handles' radius
    // The move without a button comes first, as a real pointer arrives before it presses. The last
    // of the four steps lands exactly on the end point, so integer division in the earlier steps
    // cannot shift where the light ends up.
    const auto drag = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        send_move(v.w, 0, x0, y0);
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
        for (int32_t i = 1; i <= 4; ++i) send_move(v.w, MK_LBUTTON, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(x1, y1));
    };
    // Direction from the centre gives the azimuth, clockwise from the top of the disc: right is a
    // quarter turn, down is half a turn. Distance gives the elevation, falling evenly from
    // straight up at the centre through the horizon at u / 2 to straight down at u. An azimuth of
    // -1 means unchecked, since a light straight up has no meaningful one. The Key light is
    // selected at the start and so comes last, where choosing it is again a change.
    const struct {
        const char* what;
        int32_t light;
        int32_t x, y;  // where the drag ends, from the disc's centre
        float azimuth, elevation;
    } cases[] = {
        {"the Fill light to straight up", 1, 0, 0, -1, kPi / 2},
        {"the Rim light to the horizon on the right", 2, u / 2, 0, kPi / 2, 0},
        {"the Key light to the rim in front", 0, 0, u, kPi, -kPi / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, so the two lights not dragged can be compared exactly with their state before
        // this drag.
        const LightRigRecord before = p.lighting.rig;
        const auto [hx, hy] = widget.handle_position(c.light);
        drag(hx, hy, cx + c.x, cy + c.y);
        const RigLightOverride& l = p.lighting.rig.lights[size_t(c.light)];
        if (c.azimuth >= 0) {
            EXPECT_NEAR(l.azimuth, c.azimuth, 0.02f);
        }
        EXPECT_NEAR(l.elevation, c.elevation, 0.02f) << "the drag did not aim the light";
        EXPECT_EQ(p.lighting.selected_light, c.light) << "the dragged light is not the one the card edits";
        for (int32_t k = 0; k < 3; ++k) {
            if (k == c.light) continue;
            EXPECT_EQ(p.lighting.rig.lights[size_t(k)].azimuth, before.lights[size_t(k)].azimuth) << k;
            EXPECT_EQ(p.lighting.rig.lights[size_t(k)].elevation, before.lights[size_t(k)].elevation) << k;
        }
    }
    // With the rig off the rings take no press and the lights stay.
    p.lighting.rig.master = false;
    p.refresh_lighting();
    const LightRigRecord off = p.lighting.rig;
    const auto [hx, hy] = widget.handle_position(1);
    // The Fill light was left straight up by the first case, so a drag that took hold here would
    // bring its elevation from about kPi / 2 down to about 0.
    drag(hx, hy, cx + u / 2, cy);
    EXPECT_EQ(p.lighting.rig.lights[1].elevation, off.lights[1].elevation);
    EXPECT_EQ(p.lighting.rig.lights[1].azimuth, off.lights[1].azimuth);
}

// Each lit handle is painted in its light's colour.
TEST(LightRings, EachLitHandleIsPaintedInItsLightsColour) {
    OwnedViewer v(make_viewer_window(0, 900, 700, false));
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = s.display_panel;
    p.apply_lighting_setup(0);
    LightRigRecord rig = p.lighting.rig;
    // One pure primary for each light, so a handle painted in another light's colour fails on two
    // channels.
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (size_t k = 0; k < 3; ++k) {
        rig.lights[k].on = true;
        for (size_t c = 0; c < 3; ++c) rig.lights[k].color[c] = colours[k][c];
    }
    // The rig was edited as a local copy; nothing reaches the panel until it is applied here as a
    // whole.
    p.apply_light_rig(rig);
    RECT client{};
    GetClientRect(v.w, &client);
    if (p.open_card != lighting_ids::kCard) p.toggle_popup(lighting_ids::kCard);
    p.layout(client.right, client.bottom);
    ASSERT_NE(p.lc.light_rings, nullptr);
    ASSERT_FALSE(p.lc.light_rings->rect.empty());
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> px = client_pixels(v.w, w, h);
    // Four bytes a pixel with no padding between rows, which the index computed below relies on.
    ASSERT_EQ(px.size(), size_t(w) * size_t(h) * 4);
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Beside the handle's letter, inside its disc.
        const auto [hx, hy] = p.lc.light_rings->handle_position(k);
        const int32_t x = hx - 6, y = hy;
        // Keeps the pixel lookup inside the buffer.
        ASSERT_TRUE(x >= 0 && y >= 0 && x < w && y < h);
        const uint8_t* bgra = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        // The bytes lie in the order blue, green, red; they are turned round so that channel c
        // matches column c of the colours above.
        const int32_t rgb[3] = {bgra[2], bgra[1], bgra[0]};
        for (int32_t c = 0; c < 3; ++c) {
            if (c == k) EXPECT_GT(rgb[c], 180) << "channel " << c;
            else EXPECT_LT(rgb[c], 90) << "channel " << c << ": the handle is not in its light's colour";
        }
    }
}

}  // namespace
