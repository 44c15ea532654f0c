// The text of places.ini: names, place lines, the start line, the merge of
// the two copies and the rewrite that puts a saved capture first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/viewer_records/capture/places_text.h"

using namespace tarnwick::dopus;

namespace {

// The name stands after the bar, as places.ini has it. The default name serves the tests that look
// only at the numbers.
std::string place_line(const char* numbers, const char* name = "x") {
    return std::string("place = ") + numbers + " | " + name + "\n";
}

// Builds one record: a blank line, its key, an optional stamp and the body, which must bring its
// own line ends. A stamp of 0 writes no saved line, which is how a record without a stamp is put
// into the input.
std::string capture(const char* key, int64_t saved, const std::string& body) {
    std::string r = std::string("\nfile = ") + key + "\n";
    if (saved) r += "saved = " + std::to_string(saved) + "\n";
    return r + body;
}

TEST(PlacesText, NamesAreCleaned) {
    // Each unwanted character turns into one space and runs are not joined, so the pair \r\n
    // leaves two spaces. Trimming comes before the cut to 48 characters: 47 letters and " tail"
    // are cut just after the space, and that space stays at the end.
    const struct {
        std::wstring given, cleaned;
    } cases[] = {
        {L"Hall", L"Hall"},
        {L"  front door  ", L"front door"},
        {L"a|b", L"a b"},
        {L"line\r\nbreak\ttab", L"line  break tab"},
        {L"   ", L""},
        {std::wstring(60, L'n'), std::wstring(48, L'n')},
        {std::wstring(47, L'n') + L" tail", std::wstring(47, L'n') + L" "},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_place_name(c.given), c.cleaned);
}

// A value is seven numbers, yaw first, the position third to fifth, then fov and walk, with an
// optional name after the bar. A line is taken only when all seven are there, those tested for
// infinity and NaN are finite, and fov is above 0. Walk becomes 0 or 1, so 7 reads as 1, and words
// between the last number and the bar are passed over.
TEST(PlacesText, PlaceLinesParseOrAreSkipped) {
    const struct {
        const char* value;
        bool ok;
        float yaw, x, fov;
        int32_t walk;
        std::wstring name;
    } cases[] = {
        {"0.5 0.25 1 2 3 0.7 1 | Stairs", true, 0.5f, 1, 0.7f, 1, L"Stairs"},
        {"0.5 0.25 1 2 3 0.7 0", true, 0.5f, 1, 0.7f, 0, L""},
        {"0.5 0.25 1 2 3 0.7 7 | a|b", true, 0.5f, 1, 0.7f, 1, L"a b"},
        {"  -1e2 0 0 0 0 1 0 trailing | n", true, -100, 0, 1, 0, L"n"},
        {"0.5 0.25 1 2 3 0 1 | fov 0", false},
        {"0.5 0.25 1 2 3 -1 1 | fov below 0", false},
        {"0.5 0.25 inf 2 3 0.7 1 | infinite", false},
        {"0.5 nan 1 2 3 0.7 1 | nan", false},
        {"0.5 0.25 1 2 3 | five numbers", false},
        {"0.5 0.25 1 2 3 0.7 | no walk", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CapturePlace p;
        ASSERT_EQ(parse_place(c.value, p), c.ok);
        // A refused row gives no expected fields, so there is nothing further to compare.
        if (!c.ok) continue;
        EXPECT_EQ(p.yaw, c.yaw);
        EXPECT_EQ(p.position[0], c.x);
        EXPECT_EQ(p.fov, c.fov);
        EXPECT_EQ(p.flag, c.walk);
        EXPECT_EQ(p.name, c.name);
    }
    // Yaw, the second number and fov are left at the defaults of CapturePlace, so the expected
    // text also pins those, written to six significant digits. The name is cleaned on the way out:
    // its bar becomes a space between two others, giving three, and cannot be read back as the
    // separator.
    CapturePlace p;
    p.name = L"  Hall | east ";
    p.position[1] = 1.5f;
    p.flag = 1;
    EXPECT_EQ(format_place(p), "0.610865 0.436332 0 1.5 0 0.698132 1 | Hall   east");
}

// The file counts places from 1 and CapturePlaces from 0, so "start = 2" gives 1, and -1 means no
// start. The number may come before the place lines, so it can be judged only against the places
// finally read. With one of two lines skipped, "start = 2" points past the single place left and
// gives -1.
TEST(PlacesText, StartAndPlaceLinesOfARecord) {
    const std::string two = place_line("0 0 0 0 0 1 0", "a") + place_line("0 0 0 0 0 1 0", "b");
    const struct {
        const char* what;
        std::string body;
        size_t places;
        int32_t start;
    } cases[] = {
        {"start 1 is the first place", "start = 1\n" + two, 2, 0},
        {"start 2", two + "start = 2\n", 2, 1},
        {"start 0", "start = 0\n" + two, 2, -1},
        {"negative start", "start = -3\n" + two, 2, -1},
        {"start past the last place", "start = 3\n" + two, 2, -1},
        {"a later start wins", "start = 2\nstart = 1\n" + two, 2, 0},
        {"past the places read, one skipped", "start = 2\n" + place_line("0 0 0 0 0 0 0") + place_line("0 0 0 0 0 1 0"),
         1, -1},
        {"text after the digits", "start = 2 of them\n" + two, 2, 1},
        {"no places", "start = 1\n", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CapturePlaces p = find_capture_places("version = 1\n" + capture("C:\\cap.spz", 5, c.body), "C:\\cap.spz");
        EXPECT_EQ(p.places.size(), c.places);
        EXPECT_EQ(p.start, c.start);
    }
    // One place more than a record may hold. The first 64 are kept in file order, so the last one
    // is named 63 and the place named 64 is lost.
    std::string many;
    for (int i = 0; i < 65; ++i) many += place_line("0 0 0 0 0 1 0", std::to_string(i).c_str());
    const CapturePlaces full = find_capture_places(capture("k", 0, many), "k");
    ASSERT_EQ(full.places.size(), 64u);
    EXPECT_EQ(full.places.back().name, L"63");
    // Keys match with ASCII case and either slash; other bytes exactly.
    EXPECT_EQ(find_capture_places(capture("C:\\Caps\\A.spz", 0, two), "c:/caps/a.SPZ").places.size(), 2u);
    // The keys differ in one byte, a9 against 89, the UTF-8 forms of a small and a capital
    // accented letter. Folding case beyond ASCII would wrongly match them.
    EXPECT_TRUE(find_capture_places(capture("C:\\caps\\\xc3\xa9.spz", 0, two), "C:\\caps\\\xc3\x89.spz").places.empty());
    // An empty key finds nothing, even in a text that holds a record.
    EXPECT_TRUE(find_capture_places(capture("k", 0, two), "").places.empty());
    EXPECT_TRUE(find_capture_places(capture("k", 0, two), "other").places.empty());
}

TEST(PlacesText, TheCopyWithTheLaterStampWins) {
    const std::string a = place_line("0 0 0 0 0 1 0", "roaming"), b = place_line("0 0 0 0 0 1 0", "locallow");
    const struct {
        const char* what;
        int64_t roaming_saved, fallback_saved;
        const wchar_t* name;
    } cases[] = {
        {"LocalLow later", 100, 200, L"locallow"},
        {"roaming later", 300, 200, L"roaming"},
        {"equal stamps keep the roaming record", 200, 200, L"roaming"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two keys are spelled with different case and slashes, so the merge has to see them
        // as the same capture before it can compare stamps.
        const std::string merged = merge_place_records(capture("C:\\cap", c.roaming_saved, a),
                                                       capture("c:/CAP", c.fallback_saved, b));
        const CapturePlaces p = find_capture_places(merged, "C:\\cap");
        // One place shows that the winning record is taken whole; the places of the two copies are
        // not put together.
        ASSERT_EQ(p.places.size(), 1u);
        EXPECT_EQ(p.places[0].name, c.name);
    }
    // Records of either copy alone join; the newest come first.
    const std::vector<PlaceRecord> list =
        parse_place_records(merge_place_records(capture("old", 10, a) + capture("mid", 20, a), capture("new", 30, b)));
    // The stamps decide the order, not the position in the input: "old" stood before "mid" in the
    // first copy and comes out after it.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].key, "new");
    EXPECT_EQ(list[1].key, "mid");
    EXPECT_EQ(list[2].key, "old");
}

TEST(PlacesText, ASaveGoesFirstAndReplacesItsKey) {
    // The old text mixes two records with comments, a second version line inside a record and
    // loose lines, to show what a rewrite carries over.
    const std::string old = "# a comment\nversion = 1\n" + capture("C:\\a", 0, "place = 0 0 0 0 0 1 0 | a\n# inner\nversion = 1\n") +
                            capture("C:\\B", 50, "place = 0 0 0 0 0 1 0 | old b\n") + "\n; junk\nnot a line\n";
    CapturePlaces fresh;
    CapturePlace p;
    p.name = L"new b";
    // Six places more than the limit, so the save itself has to cut the list to 64.
    fresh.places.assign(70, p);
    fresh.start = 1;
    const std::string text = places_transform(old, "c:/b", fresh, 1700);
    // Searching backwards from position 0 can match only at the very beginning, so this tests how
    // the text starts. The start index 1 is written as 2.
    EXPECT_EQ(text.rfind("# Tarnwick places in captures. Delete this file to forget them all.\nversion = 1\n\nfile = c:/b\n"
                         "saved = 1700\nstart = 2\nplace = ",
                         0),
              0u)
        << text;
    // Two records and not three: the save under "c:/b" took the place of "C:\B".
    const std::vector<PlaceRecord> records = parse_place_records(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].key, "C:\\a");
    // A record with no saved line reads as stamp 0, and the rewrite again leaves the line out
    // rather than writing a zero.
    EXPECT_EQ(records[1].saved, 0);
    EXPECT_EQ(records[1].body, "place = 0 0 0 0 0 1 0 | a\n");
    EXPECT_EQ(text.find("saved = 0"), std::string::npos);
    EXPECT_EQ(text.find("inner"), std::string::npos);
    EXPECT_EQ(text.find("junk"), std::string::npos);
    // The old spelling of the key still finds the new record, and the start comes back as the
    // index that was saved.
    const CapturePlaces back = find_capture_places(text, "C:\\B");
    EXPECT_EQ(back.places.size(), 64u);
    EXPECT_EQ(back.start, 1);
    EXPECT_EQ(back.places[0].name, L"new b");

    // No places and no start: only the file and saved lines.
    EXPECT_EQ(places_transform("", "k", CapturePlaces{}, 9),
              "# Tarnwick places in captures. Delete this file to forget them all.\nversion = 1\n\nfile = k\nsaved = 9\n");
    // At most 64 captures: the oldest in the file are dropped.
    std::string crowded;
    // None of these has a stamp, so their order in the file decides. The new capture takes one of
    // the 64 slots and c0 to c62 fill the other 63; c63 to c69 are dropped.
    for (int i = 0; i < 70; ++i) crowded += capture(("C:\\c" + std::to_string(i)).c_str(), 0, "");
    const std::vector<PlaceRecord> kept = parse_place_records(places_transform(crowded, "new", CapturePlaces{}, 1));
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept[0].key, "new");
    EXPECT_EQ(kept[63].key, "C:\\c62");
}

}  // namespace
