// Orbit rings: handle placement on the disc, presses and drags that pick
// and aim handles, the caption, and geometry at the ends of the int range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "input_script.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/orbit_rings.h"

namespace {

using namespace tarnwick::ui;
using namespace tarnwick::ui::testing;
using Point = std::pair<int32_t, int32_t>;
constexpr float kPi = std::numbers::pi_v<float>;

// Rings 36 laid out 196 wide at its own height (214): disc centre (98, 98),
// disc radius 98, handle radius 88.
struct RingsPanel {
    WidgetRoot root;
    OrbitRings* rings = nullptr;

    RingsPanel() {
        auto column = std::make_unique<Column>();
        rings = column->add(std::make_unique<OrbitRings>());
        rings->id = 36;
        rings->fixed_width = 196;
        const char16_t* names[] = {u"Key", u"Fill", u"Rim"};
        for (int k = 0; k < 3; ++k) rings->handles[k].title = names[k];
        root.set_root(std::move(column));
        root.layout({0, 0, 196, rings->height(root.theme, 196)});
    }
};

TEST(OrbitRings, HandlePositions) {
    RingsPanel p;
    OrbitRings& r = *p.rings;
    EXPECT_EQ(r.rect.y1, 214);
    EXPECT_EQ(r.square().x1, 196);
    EXPECT_EQ(r.ring_radius(), 88);
    EXPECT_EQ(r.handle_position(0), (Point{98, 54}));  // the horizon, straight up the screen
    r.handles[0].pitch = kPi / 2;
    r.handles[0].yaw = 2.0f;
    EXPECT_EQ(r.handle_position(0), (Point{98, 98}));  // the centre whatever the yaw
    r.handles[0].pitch = -kPi / 2;
    r.handles[0].yaw = kPi / 2;
    EXPECT_EQ(r.handle_position(0), (Point{186, 98}));
    r.handles[0].pitch = -100;  // clamped to the rim
    EXPECT_EQ(r.handle_position(0), (Point{186, 98}));
}

TEST(OrbitRings, PressAndDragSequences) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        int32_t active;
        float yaw, pitch;  // of the active handle
        std::u16string caption;
    };
    const Case cases[] = {
        {"a press on empty disc aims the active handle", {click(142, 98)}, 0, kPi / 2, 0, u"Key \u00B7 90\u00B0 \u00B7 0\u00B0 above"},
        {"a press outside the disc far from every handle", {click(195, 205)}, 0, 0, 0, u"Key \u00B7 0\u00B0 \u00B7 0\u00B0 above"},
        {"a press on the centre keeps the yaw", {click(98, 98)}, 0, 0, kPi / 2, u"Key \u00B7 0\u00B0 \u00B7 90\u00B0 above"},
        {"a press outside the disc near a rim handle picks it",
         {click(169, 27)}, 1, kPi / 4, -kPi / 2, u"Fill \u00B7 45\u00B0 \u00B7 90\u00B0 below"},
        {"dragging far outside keeps the pitch at the rim",
         {press(142, 98), drag(98, 5000), release(98, 5000)}, 0, kPi, -kPi / 2, u"Key \u00B7 180\u00B0 \u00B7 90\u00B0 below"},
        {"a drag aims the same handle wherever it goes",
         {press(98, 54), drag(98 - 44, 98)}, 0, 1.5f * kPi, 0, u"Key \u00B7 270\u00B0 \u00B7 0\u00B0 above"},
    };
    for (const Case& c : cases) {
        RingsPanel p;
        // Handle 1 waits on the rim at (160, 36), handle 2 on the horizon
        // below the centre at (98, 142).
        p.rings->handles[1].yaw = kPi / 4;
        p.rings->handles[1].pitch = -kPi / 2;
        p.rings->handles[2].yaw = kPi;
        run(p.root, c.events);
        const OrbitHandle& h = p.rings->handles[p.rings->active_handle];
        EXPECT_EQ(p.rings->active_handle, c.active) << c.name;
        EXPECT_NEAR(h.yaw, c.yaw, 1e-5f) << c.name;
        EXPECT_NEAR(h.pitch, c.pitch, 1e-5f) << c.name;
        EXPECT_EQ(p.rings->caption(), c.caption) << c.name;
    }
}

TEST(OrbitRings, PickPrefersTheActiveHandleOnTies) {
    RingsPanel p;
    OrbitRings& r = *p.rings;  // all three handles at (98, 54)
    r.active_handle = 2;
    EXPECT_EQ(r.pick(98, 60), 2);
    r.active_handle = 0;
    r.handles[0].pitch = kPi / 2;  // the active one moves away
    EXPECT_EQ(r.pick(98, 60), 1);
    EXPECT_EQ(r.pick(98, 54 + 15), -1);  // 15 pixels is too far
    EXPECT_EQ(r.pick(98, 54 + 14), 1);
}

TEST(OrbitRings, CaptionRoundingAndLength) {
    RingsPanel p;
    OrbitHandle& h = p.rings->handles[0];
    h.yaw = 359.7f / 57.29578f;
    EXPECT_EQ(p.rings->caption(), u"Key \u00B7 360\u00B0 \u00B7 0\u00B0 above");
    h.title = std::u16string(300, u'n');
    const std::u16string caption = p.rings->caption();
    EXPECT_EQ(caption.size(), 96u);
    const std::u16string tail = u" \u00B7 360\u00B0 \u00B7 0\u00B0 above";
    EXPECT_EQ(caption.substr(96 - tail.size()), tail);  // the title gives way
    EXPECT_EQ(caption[95 - tail.size()], u'n');
    h.yaw = std::numeric_limits<float>::infinity();  // set by an owner; formats without overflow
    h.pitch = -1.0e30f;
    EXPECT_NE(p.rings->caption().find(u"\u00B0 below"), std::u16string::npos);
}

TEST(OrbitRings, SmallWidgetsAndTheEndsOfTheIntRange) {
    Theme theme;
    OrbitRings tiny;
    tiny.layout(theme, {0, 0, 20, 38});  // side 20: u = 0
    tiny.on_press(15, 10);
    EXPECT_EQ(tiny.handles[0].pitch, 0.0f);  // no angle changes
    DrawList list;
    Canvas canvas = Canvas::recording(&list, 40, 40);
    PaintOutput out;
    tiny.paint(canvas, theme, PaintState{}, out);
    EXPECT_EQ(list.commands.size(), 1u);  // the background disc only
    tiny.layout(theme, {0, 0, 2, 20});
    list.commands.clear();
    tiny.paint(canvas, theme, PaintState{}, out);
    EXPECT_TRUE(list.commands.empty());

    // A widget spanning the whole int range: positions and distances are
    // taken in 64 bits.
    OrbitRings wide;
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    wide.layout(theme, {lo, lo, hi, hi});
    wide.handles[0].pitch = -kPi / 2;
    wide.handles[0].yaw = kPi / 2;
    const Point rim = wide.handle_position(0);
    EXPECT_GT(rim.first, 1000000000);
    EXPECT_EQ(wide.pick(lo, lo), -1);
    EXPECT_EQ(wide.pick(rim.first, rim.second), 0);
    wide.on_drag(hi, hi);
    EXPECT_NEAR(wide.handles[0].pitch, -kPi / 2, 1e-5f);
    EXPECT_NEAR(wide.handles[0].yaw, 0.75f * kPi, 1e-3f);
    EXPECT_NE(wide.caption().find(u"90\u00B0 below"), std::u16string::npos);
}

}  // namespace
