// The capture places store against a temporary profile: saved and loaded
// back through both roots.
#include <gtest/gtest.h>

#include <windows.h>

#include "../stores/profile.h"
#include "tarnwick/viewer/capture_places.h"

using namespace tarnwick::dopus;
using tw_test::Profile;

namespace {

TEST(CapturePlacesStore, SavesLoadAndReplaceByKey) {
    Profile profile;
    // An unknown capture is no error: it loads as an empty list with start -1, the value for no
    // start place.
    EXPECT_TRUE(load_capture_places(L"C:\\caps\\hall.spz").places.empty());
    EXPECT_EQ(load_capture_places(L"C:\\caps\\hall.spz").start, -1);

    CapturePlaces places;
    CapturePlace a;
    a.name = L"Door";
    // 1.25 is exact in binary, so it can be compared with EXPECT_EQ after the trip through the
    // text file.
    a.position[0] = 1.25f;
    a.flag = 1;
    CapturePlace b;
    b.name = L"Stairs";
    places.places = {a, b};
    places.start = 1;
    ASSERT_TRUE(save_capture_places(L"C:\\caps\\hall.spz", places));
    // The key ignores case and the kind of slash, so this finds the record saved above.
    const CapturePlaces back = load_capture_places(L"c:/CAPS/hall.spz");
    ASSERT_EQ(back.places.size(), 2u);
    EXPECT_EQ(back.start, 1);
    EXPECT_EQ(back.places[0].name, L"Door");
    EXPECT_EQ(back.places[0].position[0], 1.25f);
    EXPECT_EQ(back.places[0].flag, 1);
    EXPECT_EQ(back.places[1].name, L"Stairs");

    // Saving under the same key in another spelling replaces the record.
    places.places = {b};
    places.start = -1;
    ASSERT_TRUE(save_capture_places(L"c:/caps/HALL.spz", places));
    EXPECT_EQ(load_capture_places(L"C:\\caps\\hall.spz").places.size(), 1u);
    const std::string text = Profile::get(profile.roaming() / "places.ini");
    EXPECT_EQ(text.find("Door"), std::string::npos) << text;
    // rfind with position 0 matches only at the very start, so the file must open with this line.
    EXPECT_EQ(text.rfind("# Tarnwick places in captures.", 0), 0u);

    EXPECT_FALSE(save_capture_places(L"", places));
    EXPECT_TRUE(load_capture_places(L"").places.empty());
}

// Both roots hold the same capture in two spellings; the higher saved value, 200 against 100,
// decides which one is loaded. The second half refuses the roots one after the other.
TEST(CapturePlacesStore, ALaterLocalLowCopyWinsAndARefusingRootFallsBack) {
    Profile profile;
    Profile::put(profile.roaming() / "places.ini",
                 "version = 1\n\nfile = C:\\cap\nsaved = 100\nplace = 0 0 0 0 0 1 0 | roaming\n");
    Profile::put(profile.fallback() / "places.ini",
                 "version = 1\n\nfile = c:/cap\nsaved = 200\nplace = 0 0 0 0 0 1 0 | locallow\n");
    const CapturePlaces p = load_capture_places(L"C:\\cap");
    ASSERT_EQ(p.places.size(), 1u);
    EXPECT_EQ(p.places[0].name, L"locallow");

    Profile other;
    other.refuse_roaming();
    CapturePlaces one;
    one.places.resize(1);
    ASSERT_TRUE(save_capture_places(L"C:\\cap", one));
    // The record keeps the spelling the caller gave, although lookups fold it.
    EXPECT_NE(Profile::get(other.fallback() / "places.ini").find("file = C:\\cap"), std::string::npos);
    Profile none;
    none.refuse_roaming();
    none.refuse_fallback();
    // With neither root writable the save has to report failure.
    EXPECT_FALSE(save_capture_places(L"C:\\cap", one));
}

}  // namespace
