// The text of the recent files store, the merge of its copies, the history
// picture names and the square fitting of a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnwick/stores/recent_text.h"

using namespace tarnwick::dopus;

namespace {

// Builds a store text of count records, newest first, since each stamp is 1000 - i. It sets no
// limit of its own, so the tests can also feed in more than the 64 records the parser returns.
std::string list_of(int from, int count) {
    std::string text(recent_header);
    text += "version = 1\n";
    for (int i = from; i < from + count; ++i)
        text += "\nfile = C:\\f" + std::to_string(i) + ".fbx\nkind = model\nsaved = " + std::to_string(1000 - i) + "\n";
    return text;
}

// Noting a file already listed under another spelling replaces its record, so 64 stay 64 and f63
// survives. Noting a new file makes 65, and the last one, f63, falls off.
TEST(RecentText, NotingMovesTheFileToTheTopAndKeeps64) {
    const std::string old = list_of(0, 64);
    const std::string text = note_recent_text(old, RecentRecord{"c:/F5.FBX", RecentKind::Scene, 2000});
    const std::vector<RecentRecord> list = parse_recent_text(text);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[0].path, "c:/F5.FBX");
    EXPECT_EQ(list[0].kind, RecentKind::Model);  // a scene is written as a model
    EXPECT_EQ(list[0].saved, 2000);
    EXPECT_EQ(list[63].path, "C:\\f63.fbx");
    EXPECT_EQ(text.find("C:\\f5.fbx"), std::string::npos);
    const std::string top = "version = 1\n\nfile = c:/F5.FBX\nkind = model\nsaved = 2000\n";
    // rfind with position 0 only matches at the very start, so this pins the header, the version
    // line and the first record together.
    EXPECT_EQ(text.rfind(std::string(recent_header) + top, 0), 0u);

    const std::vector<RecentRecord> cut = parse_recent_text(note_recent_text(old, RecentRecord{"C:\\new.hdr",
                                                                             RecentKind::Environment, 3000}));
    ASSERT_EQ(cut.size(), 64u);
    EXPECT_EQ(cut[0].kind, RecentKind::Environment);
    EXPECT_EQ(cut[63].path, "C:\\f62.fbx");
    // Counting sees every record in the text, while parsing stops at 64.
    EXPECT_EQ(count_recent_files(list_of(0, 70)), 70u);
    EXPECT_EQ(parse_recent_text(list_of(0, 70)).size(), 64u);
}

// The kind and saved lines belong to the last file line that had a value. An unknown kind reads as
// a model, a missing stamp as 0, and a stamp of 12x as 12.
TEST(RecentText, LinesThatDoNotBelongAreSkipped) {
    const std::string text =
        "kind = environment\nsaved = 7\n"  // before any file: ignored
        "file = C:\\a.hdr\nKind = environment\nkind = environment\n"
        "file = \nsaved = 12x\n"  // empty file: the saved line changes a.hdr
        "file = C:\\b.fbx\nkind = weird\n";
    const std::vector<RecentRecord> list = parse_recent_text(text);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, RecentKind::Environment);
    EXPECT_EQ(list[0].saved, 12);
    EXPECT_EQ(list[1].kind, RecentKind::Model);
    EXPECT_EQ(list[1].saved, 0);
}

// Records pair up by folded path and the later stamp wins, 15 over 10 for the first file, along
// with that copy's spelling. The result is sorted newest first: 500, 20, 15, then 0 for the
// undated one.
TEST(RecentText, CopiesMergeByTheirSavedTimes) {
    const std::string roaming = "file = C:\\a\nsaved = 10\nfile = C:\\b\nsaved = 20\nfile = C:\\undated\n";
    const std::string fallback = "file = c:/A\nsaved = 15\nfile = C:\\B\nsaved = 20\nfile = C:\\c\nsaved = 99999\n";
    const std::vector<RecentRecord> list = merge_recent_texts(roaming, fallback, 500);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].path, "C:\\c");  // from the future: counts as now
    EXPECT_EQ(list[0].saved, 500);
    EXPECT_EQ(list[1].path, "C:\\b");  // equal times: roaming wins
    EXPECT_EQ(list[2].path, "c:/A");
    EXPECT_EQ(list[3].path, "C:\\undated");
}

TEST(RecentText, HistoryNamesFoldThePathAndPruningKnowsOnlyThem) {
    EXPECT_EQ(history_picture_name("C:/M/Robot.fbx"), history_picture_name("c:\\m\\robot.fbx"));
    EXPECT_EQ(history_picture_name(""), "14650fb0739d0383.png");
    EXPECT_TRUE(is_history_picture_name(history_picture_name("x")));
    // A picture name is exactly 16 lower-case hex digits and .png. Each of these differs in one
    // point: a longer ending, upper-case digits, 15 digits, a letter outside hex, an upper-case
    // extension.
    for (const char* name : {"14650fb0739d0383.pngold", "14650FB0739D0383.png", "14650fb0739d038.png",
                             "x4650fb0739d0383.png", "14650fb0739d0383.PNG"})
        EXPECT_FALSE(is_history_picture_name(name)) << name;
}

// The longer side fills the square and the shorter one keeps its proportion, rounded down: 10 *
// 256 / 1000 = 2.56 gives 2 rows. They are centred from row (256 - 2) / 2 = 127, and the rest
// stays transparent.
TEST(RecentText, PicturesAreFittedIntoTheSquare) {
    std::vector<uint8_t> wide(1000 * 10 * 4);
    for (size_t i = 0; i < wide.size(); i += 4) {
        wide[i] = 10;
        wide[i + 1] = 20;
        wide[i + 2] = 30;
        wide[i + 3] = 0;  // source alpha does not matter
    }
    const std::vector<uint8_t> square = fit_square_thumbnail(wide, 1000, 10, 256);
    ASSERT_EQ(square.size(), 256u * 256 * 4);
    // Gives the four bytes of one pixel, counting rows from the top. The pointer goes into square,
    // so square must not be resized while it is in use.
    auto pixel = [&square](int row, int col) { return square.data() + (row * 256 + col) * 4; };
    for (int row : {0, 126, 129, 255}) EXPECT_EQ(pixel(row, 100)[3], 0) << row;
    for (int row : {127, 128}) {
        EXPECT_EQ(pixel(row, 0)[0], 10);
        EXPECT_EQ(pixel(row, 255)[2], 30);
        EXPECT_EQ(pixel(row, 255)[3], 255);
    }
    // A 2 x 1 picture grows by repetition; averaging floors.
    const std::vector<uint8_t> two = {0, 0, 0, 9, 255, 255, 255, 9};
    const std::vector<uint8_t> grown = fit_square_thumbnail(two, 2, 1, 4);
    EXPECT_EQ(grown[(1 * 4 + 0) * 4], 0);
    EXPECT_EQ(grown[(2 * 4 + 3) * 4], 255);
    EXPECT_EQ(grown[(0 * 4 + 0) * 4 + 3], 0);  // outside the 4 x 2 band
    const std::vector<uint8_t> halves = {1, 0, 0, 0, 2, 0, 0, 0};
    // The mean of 1 and 2 is 1.5 and becomes 1. Half a row of height still yields one row, or
    // there would be no pixel to read.
    EXPECT_EQ(fit_square_thumbnail(halves, 2, 1, 1)[0], 1);
    // Fewer bytes than the sizes claim: nothing is read.
    const std::vector<uint8_t> none = fit_square_thumbnail(two, 3, 1, 4);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
