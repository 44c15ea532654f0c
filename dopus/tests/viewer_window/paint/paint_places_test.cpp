// Which places of a partial paint are composed one by one: a playback
// frame's pane with the dock's changed places below it is, a few large
// neighbours are not, and nothing outside the paint rectangle or past eight
// places is.
#include <gtest/gtest.h>

#include <vector>

#include "viewer_window/paint/paint_places.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(PaintPlaces, ComposedApartWhenTheyLeaveAQuarterOfThePaintOut) {
    struct Case {
        const char* what;
        std::vector<ui::Rect> places;
        ui::Rect paint;
        bool apart;
    };
    const Case cases[] = {
        {"a moved playhead and a label", {{100, 600, 102, 1060}, {1700, 650, 1760, 680}}, {100, 600, 1760, 1060}, true},
        {"the pane and the dock's playhead columns",
         {{0, 0, 1920, 594}, {700, 606, 703, 1068}, {760, 606, 763, 1068}},
         {0, 0, 1920, 1068},
         true},
        {"two halves of a card", {{0, 0, 100, 50}, {0, 50, 90, 100}}, {0, 0, 100, 100}, false},
        {"three quarters exactly", {{0, 0, 100, 50}, {0, 50, 50, 100}}, {0, 0, 100, 100}, true},
        {"one place", {{0, 0, 10, 10}}, {0, 0, 100, 100}, false},
        {"a place outside the paint", {{0, 0, 10, 10}, {95, 95, 101, 100}}, {0, 0, 100, 100}, false},
        {"an empty place", {{0, 0, 10, 10}, {50, 50, 50, 60}}, {0, 0, 100, 100}, false},
        {"nine places",
         {{0, 0, 1, 1}, {2, 0, 3, 1}, {4, 0, 5, 1}, {6, 0, 7, 1}, {8, 0, 9, 1}, {10, 0, 11, 1}, {12, 0, 13, 1},
          {14, 0, 15, 1}, {16, 0, 17, 1}},
         {0, 0, 17, 100},
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(compose_places_apart(c.places, c.paint), c.apart) << c.what;
}

}  // namespace
